/*
 * Starts a program with posix_spawnp and polls for its end. RunHelperProgram builds the argument
 * list, the file actions and the signal attributes, and releases the last two before it starts
 * waiting.
 */
#include "platform/posix/HelperProgram_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>

#include "platform/ScrambledLiteral.h"

extern char** environ;

namespace telvane {

namespace {

constexpr long kPollNs = 10 * 1000 * 1000;

}  // namespace

bool SetDefaultSignals(posix_spawnattr_t* attributes) {
  if (posix_spawnattr_init(attributes) != 0) return false;
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  // The flags put the two sets into effect; without them posix_spawn ignores both.
  if (posix_spawnattr_setsigdefault(attributes, &all) == 0 &&
      posix_spawnattr_setsigmask(attributes, &none) == 0 &&
      posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0)
    return true;
  // A failure after the initialisation is undone here, so the caller destroys the attributes only
  // after true.
  posix_spawnattr_destroy(attributes);
  return false;
}

int RunHelperProgram(const std::string& name, const std::vector<std::string>& arguments,
                     int timeoutMs) {
  if (name.empty()) return -1;
  std::vector<std::string> args;
  args.push_back(name);
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers refer into `args`, which must be complete by now: a later push_back could move
  // the strings.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  bool ok = true;
  const auto nullDevice = TV_TEXT("/dev/null");
  for (int fd = 0; fd < 3 && ok; ++fd) {
    ok = posix_spawn_file_actions_addopen(&actions, fd, nullDevice.c_str(),
                                          fd == 0 ? O_RDONLY : O_WRONLY, 0) == 0;
  }
  // File actions run in the order added, so this closes everything above the three new streams and
  // the child inherits no other descriptor.
  if (ok) ok = posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
  posix_spawnattr_t attributes;
  // If `ok` is already false the attributes stay uninitialised, so only this flag decides whether
  // they are destroyed.
  const bool haveAttributes = ok && SetDefaultSignals(&attributes);
  pid_t child = -1;
  if (haveAttributes) {
    ok = posix_spawnp(&child, name.c_str(), &actions, &attributes, argv.data(), environ) == 0;
    posix_spawnattr_destroy(&attributes);
  } else {
    ok = false;
  }
  posix_spawn_file_actions_destroy(&actions);
  if (!ok) return -1;

  // The helpers end within moments; a bounded wait keeps a stuck one from holding the caller.
  for (long waitedNs = 0;; waitedNs += kPollNs) {
    int status = 0;
    // With WNOHANG a result of 0 means the child is still running.
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0 && errno != EINTR) return -1;
    // Counts the steps slept, not measured time. With timeoutMs 25 the child is looked at after 0,
    // 10, 20 and 30 ms before giving up; with 0 it is looked at once.
    if (waitedNs / 1000000 >= timeoutMs) return -1;
    const timespec step{0, kPollNs};
    nanosleep(&step, nullptr);
  }
}

}  // namespace telvane
