// Programs are started with CreateProcessA: the program named as the application to run, and a
// command line of the quoted path followed by the arguments, each quoted so that the new program's
// splitting gives it back whole. No handle is inherited; the window is shown normally.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/ProcessLauncher.h"

namespace telvane {

namespace {

// One argument as the Windows splitting rules read it back: in double quotes when it is empty or
// holds a blank or a quote; backslashes doubled only before a quote (or the closing one).
std::string QuoteArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

}  // namespace

bool StartProcess(const std::string& path, const std::vector<std::string>& arguments,
                  const char* workingDirectory, int* pid) {
  if (path.empty() || path.find('"') != std::string::npos) return false;
  // The path is quoted as a whole, so a blank in it can never make a shorter prefix the program.
  std::string commandLine = "\"" + path + "\"";
  for (const std::string& arg : arguments) commandLine += ' ' + QuoteArgument(arg);
  std::vector<char> mutableLine(commandLine.begin(), commandLine.end());
  mutableLine.push_back('\0');

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION info{};
  const char* directory =
      workingDirectory != nullptr && *workingDirectory != '\0' ? workingDirectory : nullptr;
  if (!CreateProcessA(path.c_str(), mutableLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      directory, &startup, &info))
    return false;
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  if (pid != nullptr) *pid = static_cast<int>(info.dwProcessId);
  return true;
}

}  // namespace telvane
