// TransferLibrary: starts the HTTP transfer library (libcurl for all its features, and with it
// the TLS library under it) for the rest of the process. The program calls Init once at start-up,
// on its first thread, before any other thread exists and before the first request object
// (CDHttp and its subclasses, HttpPost); tests and tools that send requests do the same.
// Init is idempotent and thread-safe: the first call starts the library, every call returns that
// first call's result. Nothing stops the library again; it lives until the process ends.
// Exit order: starting the library registers the TLS library's own exit handler, so an exit
// handler registered after Init (the event reporter's, which waits for uploads still running)
// runs before that one.
#pragma once

namespace telvane {

class TransferLibrary {
 public:
  // True when the library was started.
  static bool Init();
};

}  // namespace telvane
