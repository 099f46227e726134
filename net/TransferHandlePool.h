// TransferHandlePool: the transfer library's easy handles, kept between requests so that the next
// request reuses a live connection (and with it the TLS session) instead of opening a new one.
// A request object takes a handle when it is made and gives it back when it goes; a handle is
// used by one thread at a time, and its connections stay with it (libcurl's shared connection
// cache is not safe across threads, so connections are never shared, only handed on whole).
// Every handle also uses one share object with the name cache and the TLS session cache, locked
// per kind of data, so a handle that has no connection yet still skips the full handshake.
//
// Acquire returns a handle with libcurl's default options plus the share (null when the library
// cannot make one); Release resets the handle's options (its connections, name and session caches
// stay) and keeps it for the next Acquire, the most recently used first. At most kMaxIdle handles
// are kept; more are cleaned up. Thread-safe. The pool and the share live until the process ends
// (threads may still hold handles then). TransferLibrary::Init must have run.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <mutex>
#include <vector>

namespace telvane {

class TransferHandlePool {
 public:
  static constexpr std::size_t kMaxIdle = 32;

  static TransferHandlePool& Instance();

  CURL* Acquire();
  void Release(CURL* handle);

 private:
  TransferHandlePool();

  static void Lock(CURL* handle, curl_lock_data data, curl_lock_access access, void* pool);
  static void Unlock(CURL* handle, curl_lock_data data, void* pool);

  CURLSH* share_ = nullptr;
  std::mutex shareLocks_[CURL_LOCK_DATA_LAST];
  std::mutex mutex_;
  std::vector<CURL*> idle_;
};

}  // namespace telvane
