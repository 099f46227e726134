/*
 * Carries out the closing steps of an installation, which pass their results on through the
 * object's install directory, names and client path. ComposeInstallDir has to come first, since
 * the icon and client paths are built on its result. FetchAppInfo belongs before StoreIcon because
 * it may change the icon name, and a later change would make IconPath point to a file that was not
 * stored. ComposeClientExePath must precede the shortcut and both registrations, which read the
 * stored client path.
 */
#include "ui/InstallCompletion.h"

#include <cstdio>
#include <utility>

#include "engine/SetupEngine.h"
#include "net/CDHttp.h"
#include "platform/DeploymentProfile.h"
#include "platform/MachineAddress.h"
#include "platform/ScrambledLiteral.h"
#include "platform/ShellLink.h"
#include "platform/ShellUserStart.h"
#include "platform/UrlHandler.h"
#include "telemetry/EventReporter.h"
#include "ui/AppInfoAnswer.h"
#include "ui/AppRegistration.h"
#include "ui/ClientNames.h"
#include "ui/IconFile.h"
#include "ui/InstallDirectory.h"
#include "ui/InstallReport.h"
#include "ui/ServerIconName.h"

namespace telvane {

namespace {

constexpr ScrambledLiteral kNotRegistered(
    "application name is not a usable key name; no URL protocol and no machine registration\n");

constexpr ScrambledLiteral kSetupVersion("25.08.11.1");
constexpr ScrambledLiteral kHeaderLine("Content-Type:application/json");
constexpr ScrambledLiteral kAppInfoBody("{}");
constexpr ScrambledLiteral kAppInfoTrace("app info: %s\n");
constexpr ScrambledLiteral kIconSuffix(".ico");
constexpr ScrambledLiteral kImageSuffix(".png");
constexpr ScrambledLiteral kMachineAddressFormat("%02X-%02X-%02X-%02X-%02X-%02X");

}  // namespace

// run_ is declared first and so initialised first, which lets the two names be moved out of it.
// Afterwards the copies in run_ are unspecified; read displayName_ and clientExeName_ instead.
InstallCompletion::InstallCompletion(Parameters parameters)
    : run_(std::move(parameters)),
      displayName_(std::move(run_.displayName)),
      clientExeName_(std::move(run_.clientExeName)) {}

const std::string& InstallCompletion::ComposeInstallDir(const std::string& dirText) {
  // This composes text and creates no folder. The result ends in a separator, so the other steps
  // append file names directly.
  installDir_ = InstallDirectory::Compose(dirText, run_.appName);
  return installDir_;
}

void InstallCompletion::FetchAppInfo() {
  const DeploymentProfile& profile = DeploymentProfile::Get();
  CDHttp http;
  // testMode selects the address here and the token below; the two must stay a matching pair.
  http.set_url((run_.testMode ? profile.appinfo_url_test : profile.appinfo_url).c_str());
  http.add_header(kHeaderLine.str());
  http.add_sign_header(kSetupVersion.str(), run_.appName,
                       run_.testMode ? profile.appinfo_token_test : profile.appinfo_token);
  if (!http.http_post(kAppInfoBody.str())) return;
  const std::string answer = http.get_response();
  // The answer is an argument and not the format, so percent signs in it print unchanged.
  std::printf(kAppInfoTrace.Reveal().c_str(), answer.c_str());
  ReadAppInfoAnswer(answer, displayName_, clientExeName_);
}

void InstallCompletion::StoreIcon() {
  const std::string iconPath = IconPath();
  // Both branches aim at the same icon path, so the shortcut and the registrations need not know
  // where the icon came from. With a defaulted name, nothing is downloaded.
  if (run_.appNameDefaulted) {
    SaveIconResource(iconPath, kIconGroup);
    return;
  }
  const DeploymentProfile& profile = DeploymentProfile::Get();
  SetupEngine& engine = SetupEngine::Instance();
  const std::string imageUrl = FormatIconUrl(profile.image_url_format, clientExeName_);
  // An empty address skips this download alone; the icon below is still tried.
  if (!imageUrl.empty()) {
    engine.DownloadToFile(imageUrl, installDir_ + clientExeName_ + kImageSuffix.str(),
                          kImageMaxBytes);
  }
  const std::string iconUrl = FormatIconUrl(profile.icon_url_format, clientExeName_);
  if (!iconUrl.empty()) engine.DownloadToFile(iconUrl, iconPath, kIconMaxBytes);
}

const std::string& InstallCompletion::ComposeClientExePath() {
  // clientExeName_ plays no part here: it names the icon and image files, while the executable's
  // name comes from ClientExecutableName.
  clientExePath_ = installDir_ + ClientExecutableName();
  return clientExePath_;
}

void InstallCompletion::CreateShortcut() {
  const std::string iconPath = IconPath();
  CreateDesktopShortcut(clientExePath_.c_str(), "", displayName_.c_str(), iconPath.c_str());
}

bool InstallCompletion::RegisterUrlProtocol(const std::string& appName) {
  if (!IsRegistrableName(appName)) {
    // The per-machine registration is left out for the same reason.
    std::printf("%s", kNotRegistered.Reveal().c_str());
    return true;
  }
  RegistrationValues values = Registration();
  // The caller's name replaces the one from the run parameters, so the entries receive the name
  // that passed the check above.
  values.appName = appName;
  WriteUrlProtocolEntries(values);
  // Desktops of Linux find URL handlers through launchers, not the registry.
  RegisterUrlHandler(appName, clientExePath_, displayName_, values.iconPath);
  return true;
}

// This method does not test the application name itself, unlike RegisterUrlProtocol; the caller
// settles that when it chooses keyPath.
std::int32_t InstallCompletion::WriteAppRegistration(const std::string& keyPath) {
  const RegistrationValues values = Registration();
  WriteMachineEntries(keyPath, values);
  WriteMarkerFile(values);
  return 1;
}

std::int32_t InstallCompletion::ReportInstall() {
  EventReporter::Instance().ReportInstallComplete();
  const DeploymentProfile& profile = DeploymentProfile::Get();
  CDHttp http;
  http.set_url((run_.testMode ? profile.report_url_test : profile.report_url).c_str());
  http.add_sign_header(kSetupVersion.str(), run_.appName,
                       run_.testMode ? profile.report_token_test : profile.report_token);
  http.add_header(kHeaderLine.str());
  // The address text needs 6 * 2 digits, 5 dashes and a closing zero, 18 bytes in all.
  char address[32];
  GetMachineAddress(address, sizeof address);
  http.http_post(InstallReportBody(run_.appName, address));
  return 1;
}

bool InstallCompletion::SaveIconResource(const std::string& path, int groupId) {
  return WriteIconFile(path, groupId);
}

bool InstallCompletion::GetMachineAddress(char* buffer, std::size_t size) {
  std::uint8_t node[6];
  ReadMachineAddress(node);
  // A buffer shorter than 18 bytes receives a cut but terminated text, and the result is still
  // true.
  std::snprintf(buffer, size, kMachineAddressFormat.Reveal().c_str(), node[0], node[1], node[2],
                node[3], node[4], node[5]);
  return true;
}

bool InstallCompletion::StartClient(const std::string& clientExePath,
                                    const std::string& installDir) {
  if (clientExePath.empty()) return false;
  // As the user who started the installer, not with the installer's elevated rights.
  return StartAsShellUser(clientExePath, installDir.c_str());
}

std::string InstallCompletion::IconPath() const {
  // The directory "/opt/game/" and the icon name "vorta" give "/opt/game/vorta.ico"; before
  // ComposeInstallDir the result is the bare file name.
  return installDir_ + clientExeName_ + kIconSuffix.str();
}

// Copies the state as it is at the call, so a step that runs too early gets an empty directory or
// client path.
RegistrationValues InstallCompletion::Registration() const {
  RegistrationValues values;
  values.appName = run_.appName;
  for (int i = 0; i < 4; ++i) values.fileParams[i] = run_.fileParams[i];
  values.displayName = displayName_;
  values.iconName = clientExeName_;
  values.installDir = installDir_;
  values.clientExePath = clientExePath_;
  values.iconPath = IconPath();
  return values;
}

}  // namespace telvane
