// RunInstaller: the installer's entry routine on the process's first thread, which stays the UI
// thread. It keeps the installer to one instance (a second start brings the first window forward
// and ends), starts the transfer library for the process, reads the launch switches, constructs the main window, fetches the skin, points the
// window kit at it, probes the window's runtime library, creates the main window (visible and
// centred, or hidden off-screen in a silent run) and runs the message loop until the window is
// destroyed. Returns the process exit code: 0 on every interactive path; in a silent run a skin
// that cannot be fetched gives kExitSkinUnavailable, because nobody sees the warning. A layout
// that cannot be built ends the process with 1 inside the kit.
#pragma once

namespace telvane {

inline constexpr int kExitSkinUnavailable = 9;

int RunInstaller(void* moduleInstance);

}  // namespace telvane
