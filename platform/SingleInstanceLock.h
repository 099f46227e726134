// SingleInstanceLock: a named lock shared by all processes of the user, held for the life of the
// object (the stand-in for a named kernel mutex used to keep one instance running).
//
// The constructor tries to take the lock without waiting. AlreadyExists() is true when another
// holder (another object or process) has it; IsHeld() is true when this object took it. Neither
// is true when the lock could not be made. The lock is released by the destructor or when the
// process ends, however it ends.
// On Windows the lock is the named kernel mutex of that name (created not owned, default security,
// in the session's namespace); it exists while any holder keeps its handle, and path() is the
// name. A name the system refuses (one with a backslash) gives neither state.
// On Linux the lock is an flock on "<runtime folder>/<name>.lock" (characters other than letters,
// digits, '-', '_' and '.' in the name become '_').
#pragma once

#include <string>

namespace telvane {

class SingleInstanceLock {
 public:
  explicit SingleInstanceLock(const std::string& name);
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  bool IsHeld() const { return held_; }
  bool AlreadyExists() const { return alreadyExists_; }
  // The lock file (the mutex's name on Windows) in use; empty when none could be made.
  const std::string& path() const { return path_; }

 private:
#ifdef _WIN32
  void* handle_ = nullptr;  // the mutex
#else
  int fd_ = -1;  // the locked file
#endif
  bool held_ = false;
  bool alreadyExists_ = false;
  std::string path_;
};

}  // namespace telvane
