// DeveloperSwitches: two per-user registry switches for developers, under
// HKEY_CURRENT_USER\Software\Telvane\Setup, read into a 260-byte buffer (a value that is missing
// or does not fit is unreadable; its registry type plays no part).
//
// OpenDebugConsole: when the "DebugConsole" value is readable, whatever its content, the log lines
// on standard output are made visible (AttachDebugConsole).
// ReadTestMode: true when the "Environment" value is readable and its text is exactly "test" in
// any letter case; the text ends at its first zero byte or at the end of the buffer.
#pragma once

namespace telvane {

void OpenDebugConsole();
bool ReadTestMode();

}  // namespace telvane
