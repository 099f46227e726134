// The single-instance lock as a named kernel mutex. Whoever creates the name holds the lock; a
// later creator of the same name learns that it already existed and lets go of its handle.
#include <windows.h>

#include "platform/SingleInstanceLock.h"
#include "platform/win32/WidePath.h"

namespace telvane {

SingleInstanceLock::SingleInstanceLock(const std::string& name) {
  if (name.empty()) return;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, WidePath(name).c_str());
  const DWORD error = GetLastError();
  if (mutex == nullptr) return;
  path_ = name;
  if (error == ERROR_ALREADY_EXISTS) {
    alreadyExists_ = true;
    CloseHandle(mutex);
    return;
  }
  handle_ = mutex;
  held_ = true;
}

SingleInstanceLock::~SingleInstanceLock() {
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
}

}  // namespace telvane
