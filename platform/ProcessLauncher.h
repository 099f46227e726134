// ProcessLauncher: start a program with a working directory, without a shell.
//
// StartProcess runs `path` (the program itself; no search in PATH) with the given arguments
// (argv[0] is the path) in `workingDirectory` (empty or null: the current one), inheriting the
// environment. Returns true when the program was started; `pid` (when not null) receives its id.
// The child is not waited for.
// On Linux posix_spawn passes no other descriptors than standard input, output and error, and the
// program begins with the default signal dispositions and an empty signal mask.
// On Windows CreateProcessA runs the path as the application, with a command line of the quoted
// path and the arguments quoted so that the program's splitting gives them back whole; no handle
// is inherited and the window is shown normally. A path holding a double quote is refused.
#pragma once

#include <string>
#include <vector>

namespace telvane {

bool StartProcess(const std::string& path, const std::vector<std::string>& arguments,
                  const char* workingDirectory, int* pid = nullptr);

}  // namespace telvane
