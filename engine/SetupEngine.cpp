#include "SetupEngine.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "DownloadConfig.h"
#include "Extract7z.h"
#include "FileMd5Hex.h"
#include "MoveIntoPlace.h"
#include "PackageManifest.h"
#include "ProgressUnits.h"
#include "WideText.h"
#include "platform/DeploymentProfile.h"
#include "platform/FileHelpers.h"
#include "platform/ModulePath.h"
#include "platform/ScrambledLiteral.h"
#include "platform/SystemPaths.h"
#include "telemetry/EventReporter.h"

namespace telvane {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr ScrambledLiteral kSeparator("/");
constexpr ScrambledLiteral kWorkFolder("telvane_setup/");
constexpr ScrambledLiteral kStagingFolder("temp/");
constexpr ScrambledLiteral kExtractedSuffix(".tmp");
// A backslash in the manifest URL becomes a slash.
constexpr ScrambledLiteral kUrlBackslash("\\");
constexpr ScrambledLiteral kUrlSlash("/");

std::int32_t ElapsedMs(Clock::time_point start) {
  return static_cast<std::int32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

void ReportTimingsToTelemetry(std::int32_t downloadMs, std::int32_t extractMs, std::int32_t md5Ms) {
  EventReporter::Instance().ReportTimings(downloadMs, extractMs, md5Ms);
}

// Successful answers only; an error page is no manifest or configuration.
bool IsSuccessStatus(std::int64_t status) {
  return status >= 200 && status < 300;
}

int ExtractNoProgress(const wchar_t* /*path*/, std::int32_t /*percent*/) {
  return 0;
}

}  // namespace

SetupEngine& SetupEngine::Instance() {
  // Never destroyed: download threads may still fill its buffers when the process ends.
  static SetupEngine* const engine = new SetupEngine();
  return *engine;
}

SetupEngine::SetupEngine() : m_timingsSink(&ReportTimingsToTelemetry) {
  // Without a safe temporary folder there is no work folder: nothing is made in the current
  // directory instead.
  const std::string temp = GetTempFolder();
  if (!temp.empty()) {
    m_workDir = temp + kWorkFolder.str();
    MakeDirectoryLevels(m_workDir);
  }
  m_pathSet.store(false);
}

void SetupEngine::MakeDirectoryLevels(const std::string& path) {
  const std::string separator = kSeparator.str();
  for (std::size_t pos = path.find(separator); pos != std::string::npos;
       pos = path.find(separator, pos + 1)) {
    if (pos == 0) continue;  // the root
    const std::string prefix = path.substr(0, pos);
    if (!FileExists(prefix.c_str())) {
      std::error_code ec;
      fs::create_directory(prefix, ec);
    }
  }
}

std::string SetupEngine::InstallPathRule(const char* path) const {
  std::string candidate;
  if (path != nullptr) {
    candidate = path;
  } else {
    char buffer[4096];
    GetModuleDirectory(buffer, sizeof buffer);
    candidate = buffer;
  }
  const std::string separator = kSeparator.str();
  if (candidate.empty() || candidate.back() != separator.front()) candidate += separator;
  return candidate;
}

void SetupEngine::SetInstallPath(const char* path) {
  std::string rule = InstallPathRule(path);
  {
    std::lock_guard<std::mutex> lock(m_installPathMutex);
    m_installPath = std::move(rule);
  }
  m_pathSet.store(true, std::memory_order_release);
}

std::int32_t SetupEngine::GetDoneUnits() const {
  const std::int64_t done = m_downloader.downloaded() / 2 + m_verifiedSize.load() / 2;
  return ProgressUnits::Scale(done, m_totalSize.load()).done;
}

std::int32_t SetupEngine::GetTotalUnits() const {
  return ProgressUnits::Scale(0, m_totalSize.load()).total;
}

std::int32_t SetupEngine::DownloadToFile(const std::string& url, const std::string& path) {
  const std::string target = path;
  m_fileHttp.set_url(url.c_str());
  m_fileHttp.download(target);
  return 0;
}

void SetupEngine::EmitCode(std::int32_t code, const char* detail) {
  const char* shown = detail != nullptr ? detail : "";
  switch (code) {
    case kEngineFinished:
      std::fputs(TV_TEXT("engine: installation finished\n").c_str(), stdout);
      break;
    case kEngineManifestInvalid:
      std::fputs(TV_TEXT("engine: manifest is not valid\n").c_str(), stdout);
      break;
    case kEngineManifestNotFetched:
      std::printf(TV_TEXT("engine: manifest download failed %s\n").c_str(), shown);
      break;
    case kEnginePackageNotVerified:
      std::fputs(TV_TEXT("engine: package not verified\n").c_str(), stdout);
      break;
    case kEngineDirectoryFailed:
      std::printf(TV_TEXT("engine: cannot create directory %s\n").c_str(), shown);
      break;
    default:
      std::printf(TV_TEXT("engine: code %d\n").c_str(), static_cast<int>(code));
      break;
  }
  std::fflush(stdout);
  m_codeEmitted = true;
  if (m_callback != nullptr) m_callback(code, detail);
}

void SetupEngine::Run(EngineCallback callback, const char* installPath) {
  m_callback = callback;
  try {
    {
      // Checked and written under the lock, so a path handed over meanwhile is never replaced.
      std::lock_guard<std::mutex> lock(m_installPathMutex);
      if (!m_pathSet.load(std::memory_order_acquire)) m_installPath = InstallPathRule(installPath);
    }
    FetchManifest();
  } catch (...) {
    // Only an exhausted machine gets here (out of memory); the worker must not end without a
    // code. An exception out of the callback itself is dropped: its code was delivered.
    if (!m_codeEmitted) {
      try {
        EmitCode(kEnginePackageNotVerified, nullptr);
      } catch (...) {
      }
    }
  }
}

void SetupEngine::FetchManifest() {
  const DeploymentProfile& profile = DeploymentProfile::Get();
  const std::string name = PackageManifest::FinalComponent(profile.manifest_path);
  char url[2048];
  std::snprintf(url, sizeof url, TV_TEXT("%s%s").c_str(), profile.manifest_base_url.c_str(),
                name.c_str());
  const std::string fixedUrl = ReplaceAll(url, kUrlBackslash.str(), kUrlSlash.str());
  LoadRemoteFile(fixedUrl, m_workDir + profile.manifest_path);
}

void SetupEngine::LoadRemoteFile(const std::string& url, const std::string& localPath) {
  std::printf(TV_TEXT("load remote file %s from %s\n").c_str(), localPath.c_str(), url.c_str());
  m_manifestHttp.set_url(url.c_str());
  if (m_manifestHttp.http_get() && IsSuccessStatus(m_manifestHttp.get_status())) {
    ParseManifest(m_manifestHttp.get_response());
  } else {
    EmitCode(kEngineManifestNotFetched, localPath.c_str());
  }
}

void SetupEngine::ParseManifest(const std::string& body) {
  std::vector<ManifestEntry> entries;
  std::string error;
  if (!PackageManifest::Parse(body, entries, error)) {
    std::printf(TV_TEXT("engine: manifest refused: %s\n").c_str(), error.c_str());
    EmitCode(kEngineManifestInvalid, nullptr);
    return;
  }
  ReadManifestEntries(entries);
  ReadDownloadConfig();

  const Clock::time_point start = Clock::now();
  m_downloader.download_all(m_items, m_files);
  m_downloadMs = ElapsedMs(start);
  std::printf(TV_TEXT("=================== download time %d =============== \n").c_str(),
              static_cast<int>(m_downloadMs));
  RunPipeline();
}

void SetupEngine::ReadManifestEntries(const std::vector<ManifestEntry>& entries) {
  m_entries.clear();
  m_dirs.clear();
  m_totalSize.store(0);
  for (const ManifestEntry& entry : entries) {
    if (!entry.directory.empty()) {
      m_dirs.insert(entry.directory);
      const std::string workPath = m_workDir + entry.directory;
      if (!m_workDir.empty()) {
        MakeDirectoryLevels(workPath);
        if (!FileExists(workPath.c_str())) {
          std::error_code ec;
          fs::create_directory(workPath, ec);
        }
      }
    }
    m_totalSize.fetch_add(entry.size);
    m_entries.push_back(entry);
  }
  m_items.clear();
  m_files.clear();
  for (const ManifestEntry& entry : m_entries) {
    DownloadItem item;
    item.url = entry.baseUrl + PackageManifest::FinalComponent(entry.path);
    item.path = entry.path;
    item.size = entry.size;
    item.md5 = entry.md5;
    m_items.push_back(std::move(item));
  }
}

void SetupEngine::ReadDownloadConfig() {
  const std::string host = DeploymentProfile::Get().config_host;
  char url[1024];
  std::snprintf(url, sizeof url,
                TV_TEXT("https://%s/data/setupconfig/setupdownload.config").c_str(), host.c_str());
  m_manifestHttp.set_url(url);
  const bool fetched = m_manifestHttp.http_get() && IsSuccessStatus(m_manifestHttp.get_status());
  const DownloadConfig config = DownloadConfig::FromResponse(
      fetched, fetched ? m_manifestHttp.get_response() : std::string());
  m_threadLimit = config.EffectiveThreadLimit();
  m_chunked = config.chunked;
  m_downloader.set_chunked(m_chunked);
  m_downloader.set_thread_limit(m_threadLimit);
}

bool SetupEngine::EnsureDirectory(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (!ec && fs::is_directory(path, ec)) return true;
  EmitCode(kEngineDirectoryFailed, path.c_str());
  return false;
}

void SetupEngine::RunPipeline() {
  while (!m_pathSet.load(std::memory_order_acquire)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::string install;
  {
    std::lock_guard<std::mutex> lock(m_installPathMutex);
    install = m_installPath;
  }
  const std::string staging = install + kStagingFolder.str();

  // What an earlier run staged for a file whose download failed now is stale: it goes before
  // anything is written, so no old archive can be extracted in its place.
  for (const MemoryFile& file : m_files) {
    if (file.ok) continue;
    std::error_code ec;
    fs::remove(staging + file.path, ec);
  }

  // The staging root itself is needed even when every file sits at the top level.
  if (!EnsureDirectory(staging)) return;
  for (const std::string& d : m_dirs) {
    if (!EnsureDirectory(install + d) || !EnsureDirectory(staging + d)) return;
  }
  // A name may carry sub-folders of its own; their staging folders are needed for the write.
  for (const MemoryFile& file : m_files) {
    const std::size_t cut = file.path.find_last_of('/');
    if (cut == std::string::npos) continue;
    const std::string parent = file.path.substr(0, cut + 1);
    if (m_dirs.count(parent) != 0) continue;
    if (!EnsureDirectory(install + parent) || !EnsureDirectory(staging + parent)) return;
  }

  std::vector<std::string> finals(m_files.size());
  for (std::size_t k = 0; k < m_files.size(); ++k) {
    finals[k] = install + m_files[k].path;
    m_files[k].path = staging + m_files[k].path;
  }
  m_downloader.write_all(m_files);

  m_extractMs = 0;
  m_md5Ms = 0;
  bool allVerified = true;
  for (std::size_t k = 0; k < m_files.size(); ++k) {
    if (!ProcessFile(k, finals[k])) allVerified = false;
  }
  std::printf(TV_TEXT("=================== extract_7z time %d =============== \n").c_str(),
              static_cast<int>(m_extractMs));
  std::printf(TV_TEXT("=================== md5 time %d =============== \n").c_str(),
              static_cast<int>(m_md5Ms));
  if (m_timingsSink != nullptr) m_timingsSink(m_downloadMs, m_extractMs, m_md5Ms);
  EmitCode(allVerified ? kEngineFinished : kEnginePackageNotVerified, nullptr);
}

bool SetupEngine::ProcessFile(std::size_t index, const std::string& finalPath) {
  MemoryFile& file = m_files[index];
  const std::string extracted = finalPath + kExtractedSuffix.str();
  const std::size_t cut = finalPath.find_last_of("\\/");
  const std::string target = cut == std::string::npos ? finalPath : finalPath.substr(0, cut);

  // Paths travel as UTF-8 whatever the process locale, as the archive's entry names do.
  const std::wstring wideArchive = Utf8ToWide(file.path);
  const std::wstring wideTarget = Utf8ToWide(target);

  bool verified = file.ok;
  if (file.ok) {
    // Only this run's extraction may yield the extracted name: a leftover of an earlier run is
    // never moved over the installed file.
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(extracted, ec))) fs::remove(extracted, ec);
    const Clock::time_point start = Clock::now();
    if (Extract7z(wideArchive, wideTarget, &ExtractNoProgress) != 0) verified = false;
    m_extractMs += ElapsedMs(start);
  } else {
    // Nothing was downloaded, so there is nothing to extract; the lines stay those of a failed
    // extraction.
    PrintExtractFailure(TV_TEXT("the download failed").str());
  }

  if (file.ok && FileExists(extracted.c_str())) {
    // One atomic replace: the installed file is never missing, and a failed move keeps it.
    MoveIntoPlace(extracted, finalPath);
  } else {
    std::printf(TV_TEXT("#### file %s extract_7z failed\n").c_str(), finalPath.c_str());
    verified = false;
  }

  if (FileExists(finalPath.c_str())) {
    const Clock::time_point start = Clock::now();
    const std::string digest = FileMd5Hex(finalPath);
    m_md5Ms += ElapsedMs(start);
    if (digest == file.md5) {
      m_verifiedSize.fetch_add(static_cast<std::int64_t>(file.data.size()));
    } else {
      std::printf(TV_TEXT("#### file %s MD5 error %s - %s\n").c_str(), finalPath.c_str(),
                  digest.c_str(), file.md5.c_str());
      verified = false;
    }
  } else {
    std::printf(TV_TEXT("#### file %s not fond\n").c_str(), finalPath.c_str());
    verified = false;
  }
  return verified;
}

}  // namespace telvane
