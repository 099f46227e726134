// InstallCompletion: the work that finishes an installation once the engine has installed and
// verified every file. The main window drives it step by step on the installation worker, in the
// order of the operations below, and keeps what each step composes (install directory, names,
// client path) in its own run parameters; it shows the status and the finish page itself and ends
// the process. The class knows nothing of windows or views: it takes the run parameters as plain
// values, so every window view uses it unchanged.
//
// Steps: the install directory from the directory text; the display and icon names from the
// application-information service (the defaults stay when the request fails or the answer is not
// usable); the product icon in the install directory (the program's own icon group with the
// default application name, otherwise the server's image and icon downloaded, each read up to its
// bound); the client's path;
// the desktop launcher; the URL protocol and the per-machine registration with the marker file
// (an application name that cannot be a key of its own is not registered, and one line says so);
// the install report (the awaited completion event, then the signed report with the machine's
// hardware address). No step's failure stops the next one. StartClient starts the installed
// client with the rights of the user who started the installer (StartAsShellUser); the caller
// ends the process afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace telvane {

struct RegistrationValues;

class InstallCompletion {
 public:
  // The icon group of the program's own icon, written when the application name was defaulted.
  static constexpr int kIconGroup = 129;
  // The most bytes read of the downloaded icon and of the second image; a longer answer is
  // refused and the file holds at most that much.
  static constexpr std::int64_t kIconMaxBytes = 4 << 20;
  static constexpr std::int64_t kImageMaxBytes = 8 << 20;

  // The window's run parameters the completion starts from.
  struct Parameters {
    std::string appName;
    std::string fileParams[4];
    bool testMode = false;
    bool appNameDefaulted = false;
    std::string displayName;    // until the service names one
    std::string clientExeName;  // the icon name; until the service names one
  };

  explicit InstallCompletion(Parameters parameters);

  // The install directory: the directory text, a separator, the application's folder and a
  // separator (InstallDirectory::Compose).
  const std::string& ComposeInstallDir(const std::string& dirText);
  // Asks the application-information service (test or production) for the display and icon
  // names and prints its answer; keeps the current names when it gives none.
  void FetchAppInfo();
  // The product icon (and the server's second image) in the install directory; results ignored.
  void StoreIcon();
  // The client's executable in the install directory.
  const std::string& ComposeClientExePath();
  // The desktop launcher for the client, named after the display name, with the icon file.
  void CreateShortcut();
  // The URL protocol entries below the classes root and the desktop's URL handler. Always true.
  bool RegisterUrlProtocol(const std::string& appName);
  // The per-machine entries below keyPath and the marker file. Always 1.
  std::int32_t WriteAppRegistration(const std::string& keyPath);
  // The awaited completion event, then the install report. Always 1.
  std::int32_t ReportInstall();

  // Writes the program's icon group as an icon file; false when nothing was written.
  static bool SaveIconResource(const std::string& path, int groupId);
  // The machine's hardware address as text ("AA-BB-CC-DD-EE-FF") into the caller's buffer.
  static bool GetMachineAddress(char* buffer, std::size_t size);
  // Starts the client (exactly clientExePath, working directory installDir); nothing when the
  // path is empty. False when it could not be started.
  static bool StartClient(const std::string& clientExePath, const std::string& installDir);

  const std::string& DisplayName() const { return displayName_; }
  const std::string& ClientExeName() const { return clientExeName_; }
  const std::string& InstallDir() const { return installDir_; }
  const std::string& ClientExePath() const { return clientExePath_; }
  // The install directory, the icon name and the icon suffix.
  std::string IconPath() const;

 private:
  RegistrationValues Registration() const;

  Parameters run_;
  std::string displayName_;
  std::string clientExeName_;
  std::string installDir_;
  std::string clientExePath_;
};

}  // namespace telvane
