// LaunchOptions: the process-wide record of the installer's command-line switches.
//
// Instance() creates the record on first use and never destroys it. Parse() reads the running
// process's arguments; ParseArguments() takes them from the caller (program path first). After
// the program path, each argument equal to a switch without regard to ASCII letter case sets its
// flags: "-autostart" auto start, "-slient" silent, "-slientrun" silent and auto start,
// "-noshortcut" no shortcut. Anything else is ignored; no switch clears a flag, and the program
// path is never taken as a switch. Auto start starts out on, the other two off.
#pragma once

#include <string>
#include <vector>

namespace telvane {

class LaunchOptions {
 public:
  static LaunchOptions& Instance();

  // A separate record with the initial flags (the process uses Instance()).
  LaunchOptions() = default;

  void Parse();
  void ParseArguments(const std::vector<std::string>& args);

  bool IsAutoStart() const { return autoStart_; }
  bool IsSilent() const { return silent_; }
  bool IsNoShortcut() const { return noShortcut_; }

 private:
  bool autoStart_ = true;
  bool silent_ = false;
  bool noShortcut_ = false;
};

}  // namespace telvane
