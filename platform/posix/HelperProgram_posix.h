// Helper programs of the desktop (xdg-mime, gio): started by name from PATH without a shell, the
// arguments as a list, standard input, output and error on /dev/null so nothing of theirs reaches
// the installer's log. RunHelperProgram waits up to timeoutMs for the program to end and returns
// its exit code; -1 when it could not be started, did not exit normally or is still running (it
// is then left to finish on its own).
#pragma once

#include <string>
#include <vector>

namespace telvane {

int RunHelperProgram(const std::string& name, const std::vector<std::string>& arguments,
                     int timeoutMs);

}  // namespace telvane
