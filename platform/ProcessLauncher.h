// ProcessLauncher: start a program with a working directory, without a shell.
//
// StartProcess runs `path` (the program itself; no search in PATH) with the given arguments
// (argv[0] is the path) in `workingDirectory` (empty or null: the current one), inheriting the
// environment and no other descriptors than standard input, output and error. Returns true when
// the program was started; `pid` (when not null) receives its id. The child is not waited for.
#pragma once

#include <string>
#include <vector>

namespace telvane {

bool StartProcess(const std::string& path, const std::vector<std::string>& arguments,
                  const char* workingDirectory, int* pid = nullptr);

}  // namespace telvane
