/*
 * Starts a program directly with posix_spawn, so no shell interprets the arguments and PATH is not
 * searched. The call returns once the child is started, without waiting for it to end.
 */
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ProcessLauncher.h"
#include "platform/posix/HelperProgram_posix.h"

extern char** environ;

namespace telvane {

bool StartProcess(const std::string& path, const std::vector<std::string>& arguments,
                  const char* workingDirectory, int* pid) {
  if (path.empty()) return false;
  std::vector<std::string> args;
  args.reserve(arguments.size() + 1);
  args.push_back(path);
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must be complete before this loop and stay
  // unchanged until posix_spawn returns.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  bool ok = true;
  if (workingDirectory != nullptr && *workingDirectory != '\0')
    ok = posix_spawn_file_actions_addchdir_np(&actions, workingDirectory) == 0;
  // Only standard input, output and error reach the new program.
  if (ok) ok = posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
  // The client starts with default signal dispositions and mask, not the installer's.
  posix_spawnattr_t attributes;
  // After an earlier failure SetDefaultSignals is not called, so attributes may only be destroyed
  // in the branch where this is true.
  const bool haveAttributes = ok && SetDefaultSignals(&attributes);
  pid_t child = -1;
  if (haveAttributes) {
    ok = posix_spawn(&child, path.c_str(), &actions, &attributes, argv.data(), environ) == 0;
    posix_spawnattr_destroy(&attributes);
  } else {
    ok = false;
  }
  posix_spawn_file_actions_destroy(&actions);
  if (ok && pid != nullptr) *pid = child;
  return ok;
}

}  // namespace telvane
