// telvane-engine-demo: the installation worker without the window. The engine runs on a worker
// thread as in the installer; the main thread plays the window and hands over the install folder.
// The engine's own log lines go to standard output; this program adds a plain summary at the end.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/PackageKeys.h"
#include "engine/SetupEngine.h"
#include "net/TransferLibrary.h"
#include "platform/DeploymentProfile.h"

namespace {

std::atomic<int> g_code{0};
std::string g_detail;

void OnEngineEvent(std::int32_t code, const char* detail) {
  g_detail = detail != nullptr ? detail : "";
  g_code.store(code);
}

std::int32_t g_times[3] = {0, 0, 0};

void KeepTimings(std::int32_t downloadMs, std::int32_t extractMs, std::int32_t md5Ms) {
  g_times[0] = downloadMs;
  g_times[1] = extractMs;
  g_times[2] = md5Ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) == "--help") {
    std::fprintf(stderr,
                 "usage: telvane-engine-demo INSTALL_DIR\n"
                 "  Installs the package named by the deployment profile (TELVANE_PROFILE) into\n"
                 "  INSTALL_DIR and verifies every file against the manifest's MD5 digests; with\n"
                 "  package keys in the profile, only a signed package is installed.\n");
    return 2;
  }
  std::error_code ec;
  const std::string installDir = std::filesystem::absolute(argv[1], ec).string();
  std::filesystem::create_directories(installDir, ec);
  if (!telvane::TransferLibrary::Init()) {
    std::fprintf(stderr, "telvane-engine-demo: libcurl could not be initialised\n");
    return 1;
  }

  telvane::SetupEngine& engine = telvane::SetupEngine::Instance();
  engine.SetTimingsSink(&KeepTimings);
  // As the window does: files already installed are looked for in the folder named here.
  engine.SetCurrentFilesFolder(installDir.c_str());
  // No installed version to hold against: the demo has no registration.
  engine.SetPackageKeys(telvane::PackageKeysFromProfile(telvane::DeploymentProfile::Get()), 0, 0);
  std::thread worker([&engine] { engine.Run(&OnEngineEvent, nullptr); });
  // The window hands the chosen folder over while the download runs.
  engine.SetInstallPath(installDir.c_str());
  worker.join();
  std::fflush(stdout);

  const int code = g_code.load();
  const std::size_t files = engine.items().size();
  switch (code) {
    case telvane::kEngineFinished:
      std::printf("\nInstalled %zu files into %s\n", files, installDir.c_str());
      std::printf("Every file was extracted and its MD5 digest matched the manifest.\n");
      std::printf("Times: download %d ms, extraction %d ms, MD5 %d ms.\n", g_times[0], g_times[1],
                  g_times[2]);
      break;
    case telvane::kEnginePackageNotVerified:
      std::printf(
          "\nThe package was processed into %s, but some files could not be verified\n"
          "(see the lines starting with #### above).\n",
          installDir.c_str());
      break;
    case telvane::kEngineManifestInvalid:
      std::printf("\nThe package manifest is not valid; nothing was installed.\n");
      break;
    case telvane::kEngineManifestNotFetched:
      std::printf("\nThe package manifest could not be downloaded; nothing was installed.\n");
      break;
    case telvane::kEngineDirectoryFailed:
      std::printf("\nThe folder %s could not be created; the installation stopped.\n",
                  g_detail.c_str());
      break;
    default:
      std::printf("\nThe engine ended with code %d.\n", code);
      break;
  }
  return code == telvane::kEngineFinished ? 0 : 1;
}
