/*
 * Matches the command line against four fixed switches and keeps the outcome as three flags. Parse
 * passes the process's arguments to ParseArguments, and the flags are meant to be read after that.
 * Parsing does not reset the record, so repeated calls add up.
 */
#include "ui/LaunchOptions.h"

#include "platform/AsciiCase.h"
#include "platform/ProcessArguments.h"
#include "platform/ScrambledLiteral.h"

namespace telvane {

namespace {

constexpr ScrambledLiteral kAutoStart("-autostart");
constexpr ScrambledLiteral kSilent("-slient");
constexpr ScrambledLiteral kSilentRun("-slientrun");
constexpr ScrambledLiteral kNoShortcut("-noshortcut");

}  // namespace

LaunchOptions& LaunchOptions::Instance() {
  // Never destroyed: threads that outlive the entry routine may still read it.
  static LaunchOptions* options = new LaunchOptions();
  return *options;
}

void LaunchOptions::Parse() {
  ParseArguments(GetProcessArguments());
}

void LaunchOptions::ParseArguments(const std::vector<std::string>& args) {
  if (args.size() <= 1) return;
  // The literals are turned into strings once, before the loop, and not again for each argument.
  const std::string autoStart = kAutoStart.str();
  const std::string silent = kSilent.str();
  const std::string silentRun = kSilentRun.str();
  const std::string noShortcut = kNoShortcut.str();
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Whole arguments are compared, so "-slientrun" does not match the shorter "-slient" and the
    // order of the branches does not matter.
    if (EqualsIgnoringAsciiCase(arg, autoStart)) {
      autoStart_ = true;
    } else if (EqualsIgnoringAsciiCase(arg, silent)) {
      silent_ = true;
    } else if (EqualsIgnoringAsciiCase(arg, silentRun)) {
      silent_ = true;
      autoStart_ = true;
    } else if (EqualsIgnoringAsciiCase(arg, noShortcut)) {
      noShortcut_ = true;
    }
  }
}

}  // namespace telvane
