#include "engine/SetupEngine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <thread>

#include "engine/ArchiveQueue.h"
#include "engine/DownloadConfig.h"
#include "engine/Extract7z.h"
#include "engine/FileMd5Hex.h"
#include "engine/MyProgressCallback.h"
#include "engine/PackageManifest.h"
#include "engine/PackageSignature.h"
#include "engine/PathClaims.h"
#include "engine/ProgressUnits.h"
#include "engine/SevenZipExtractor.h"
#include "platform/AddressSpaceBudget.h"
#include "platform/BulkWrite.h"
#include "platform/DeploymentProfile.h"
#include "platform/FileHelpers.h"
#include "platform/LinkSafeTree.h"
#include "platform/ModulePath.h"
#include "platform/NativePath.h"
#include "platform/ScrambledLiteral.h"
#include "platform/SystemPaths.h"
#include "telemetry/EventReporter.h"

namespace telvane {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr ScrambledLiteral kWorkFolder("telvane_setup");
constexpr ScrambledLiteral kStagingFolder("temp");
constexpr ScrambledLiteral kExtractedSuffix(".tmp");
// A backslash in the manifest URL becomes a slash.
constexpr ScrambledLiteral kUrlBackslash("\\");
constexpr ScrambledLiteral kUrlSlash("/");
// The signature document sits beside the manifest under the manifest's name and this suffix.
constexpr ScrambledLiteral kSignatureSuffix(".sig");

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

// The folder a file's archive is extracted into: the final path cut before its last separator.
std::string TargetDirectory(const std::string& finalPath) {
  const std::size_t cut = finalPath.find_last_of("\\/");
  return cut == std::string::npos ? finalPath : finalPath.substr(0, cut);
}

// The file name of a final path (after its last separator).
std::string FinalName(const std::string& finalPath) {
  const std::size_t cut = finalPath.find_last_of("\\/");
  return cut == std::string::npos ? finalPath : finalPath.substr(cut + 1);
}

// Writes one downloaded archive to its staging path through the tree, with the lines of the
// downloader's write: the file is made anew, every write, the flush and the close are checked,
// and a file that did not reach the disk whole is removed. The bytes go to the file straight from
// memory in large slices.
bool WriteStaged(const LinkSafeTree& tree, const MemoryFile& file) {
  std::printf(TV_TEXT("begin write file %s\n").c_str(), file.path.c_str());
  bool good = false;
  if (std::FILE* out = tree.NewFile(file.path)) {
    good = BulkWrite(out, file.data.data(), file.data.size()) == 0;
    good = std::fflush(out) == 0 && good;
    good = std::fclose(out) == 0 && good;
    if (!good) tree.Remove(file.path);
  }
  if (!good) std::printf(TV_TEXT("#### file write failed %s\n").c_str(), file.path.c_str());
  return good;
}

}  // namespace

SetupEngine& SetupEngine::Instance() {
  // Never destroyed: download threads may still fill its buffers when the process ends.
  static SetupEngine* const engine = new SetupEngine();
  return *engine;
}

SetupEngine::SetupEngine()
    : m_memoryBudget(AddressSpaceBudget()), m_timingsSink(&ReportTimingsToTelemetry) {
  // Without a safe temporary folder there is no work folder: nothing is made in the current
  // directory instead.
  const std::string temp = GetTempFolder();
  if (!temp.empty()) {
    m_workDir = temp + kWorkFolder.str() + NativePath::Separator();
    MakeDirectoryLevels(m_workDir);
  }
  m_pathSet.store(false);
}

void SetupEngine::MakeDirectoryLevels(const std::string& path) {
  // Manifest folders are written with '/', which Windows accepts beside its own separator.
  const std::string separators = {NativePath::Separator(), '/'};
  for (std::size_t pos = path.find_first_of(separators); pos != std::string::npos;
       pos = path.find_first_of(separators, pos + 1)) {
    if (pos == 0) continue;  // the root
    const std::string prefix = path.substr(0, pos);
    if (!FileExists(prefix.c_str())) {
      std::error_code ec;
      fs::create_directory(NativePath::FromText(prefix), ec);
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
  if (candidate.empty() || candidate.back() != NativePath::Separator()) {
    candidate += NativePath::Separator();
  }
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

void SetupEngine::SetCurrentFilesFolder(const char* path) {
  std::string folder;
  if (path != nullptr && *path != '\0') folder = InstallPathRule(path);
  std::lock_guard<std::mutex> lock(m_installPathMutex);
  m_currentFilesFolder = std::move(folder);
}

std::int32_t SetupEngine::current_files() const {
  std::int32_t count = 0;
  for (const char current : m_current) count += current != 0 ? 1 : 0;
  return count;
}

std::int64_t SetupEngine::current_bytes() const {
  std::int64_t bytes = 0;
  for (std::size_t k = 0; k < m_current.size() && k < m_items.size(); ++k) {
    if (m_current[k] != 0) bytes += m_items[k].size;
  }
  return bytes;
}

std::int32_t SetupEngine::GetDoneUnits() const {
  // Files left current count as downloaded; so do the late downloads of changed ones.
  const std::int64_t downloaded =
      m_downloader.downloaded() + m_lateDownloader.downloaded() + m_currentBytes.load();
  const std::int64_t done = downloaded / 2 + m_verifiedSize.load() / 2;
  return ProgressUnits::Scale(done, m_totalSize.load()).done;
}

std::int32_t SetupEngine::GetTotalUnits() const {
  return ProgressUnits::Scale(0, m_totalSize.load()).total;
}

std::int32_t SetupEngine::DownloadToFile(const std::string& url, const std::string& path,
                                         std::int64_t maxBytes) {
  const std::string target = path;
  m_fileHttp.set_url(url.c_str());
  m_fileHttp.set_answer_limit(maxBytes);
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
  if (!m_manifestHttp.http_get(PackageManifest::kMaxDocumentBytes) ||
      !IsSuccessStatus(m_manifestHttp.get_status())) {
    EmitCode(kEngineManifestNotFetched, localPath.c_str());
    return;
  }
  const std::string manifest = m_manifestHttp.get_response();
  if (m_packageKeys.empty()) {
    ParseManifest(manifest, nullptr);
    return;
  }
  // A signed package: the configuration's bytes are covered by the signature too, so they are
  // fetched now, checked with the manifest's and used as they are.
  const FetchedConfig config = FetchDownloadConfig();
  if (!CheckPackageSignature(url, manifest, config)) {
    EmitCode(kEngineManifestNotFetched, localPath.c_str());
    return;
  }
  ParseManifest(manifest, &config);
}

void SetupEngine::SetPackageKeys(std::vector<std::string> keys, std::uint64_t installedVersion,
                                 std::int64_t installedIssued) {
  m_packageKeys = std::move(keys);
  m_installedVersion = installedVersion;
  m_installedIssued = installedIssued;
  m_acceptedVersion.store(0);
  m_acceptedIssued.store(0);
  m_requireSha256 = false;
}

bool SetupEngine::CheckPackageSignature(const std::string& manifestUrl, const std::string& manifest,
                                        const FetchedConfig& config) {
  m_manifestHttp.set_url((manifestUrl + kSignatureSuffix.str()).c_str());
  // Read with a bound: a document larger than the format allows is refused unread.
  const bool completed = m_manifestHttp.http_get(PackageSignature::kMaxSize);
  PackageSignature::Verdict verdict = PackageSignature::Verdict::kMalformed;
  PackageSignature::Fields fields;
  if (!m_manifestHttp.answer_too_large()) {
    const std::string document = m_manifestHttp.get_response();
    PackageSignature::Inputs inputs;
    inputs.present = completed && IsSuccessStatus(m_manifestHttp.get_status());
    inputs.document = document;
    inputs.keys = m_packageKeys;
    inputs.manifest = manifest;
    inputs.config = config.fetched ? std::string_view(config.body) : std::string_view();
    inputs.now = static_cast<std::int64_t>(std::time(nullptr));
    inputs.lowestVersion = m_installedVersion;
    inputs.lowestIssued = m_installedIssued;
    verdict = PackageSignature::Check(inputs, &fields);
  }
  if (verdict != PackageSignature::Verdict::kValid) {
    std::printf(TV_TEXT("engine: package signature refused: %s\n").c_str(),
                PackageSignature::ReasonText(verdict));
    return false;
  }
  m_requireSha256 = true;
  m_acceptedIssued.store(fields.issued);
  m_acceptedVersion.store(fields.version);
  return true;
}

void SetupEngine::ParseManifest(const std::string& body, const FetchedConfig* signedConfig) {
  std::vector<ManifestEntry> entries;
  std::string error;
  if (!PackageManifest::Parse(body, entries, error)) {
    std::printf(TV_TEXT("engine: manifest refused: %s\n").c_str(), error.c_str());
    EmitCode(kEngineManifestInvalid, nullptr);
    return;
  }
  ReadManifestEntries(entries);
  ApplyDownloadConfig(signedConfig != nullptr ? *signedConfig : FetchDownloadConfig());
  KeepWithinMemoryBudget();
  StartCurrentCheck();

  if (m_pipelineWorkers > 0) {
    RunPipelinedInstall();
    return;
  }
  const Clock::time_point start = Clock::now();
  if (!m_skipCurrent) {
    m_downloader.download_all(m_items, m_files);
    m_downloadMs = ElapsedMs(start);
    std::printf(TV_TEXT("=================== download time %d =============== \n").c_str(),
                static_cast<int>(m_downloadMs));
  } else {
    // The files that cannot be current download while the candidates are hashed; candidates that
    // did not match follow. The time is printed once the install path decided the rest.
    m_files.assign(m_items.size(), MemoryFile());
    std::vector<std::size_t> first;
    for (std::size_t k = 0; k < m_items.size(); ++k) {
      if (m_candidate[k] == 0) first.push_back(k);
    }
    DownloadBatch(first, true);
    DownloadBatch(FinishCurrentCheck(), false);
    m_downloadMs = ElapsedMs(start);
  }
  RunSequentialInstall();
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
          fs::create_directory(NativePath::FromText(workPath), ec);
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

SetupEngine::FetchedConfig SetupEngine::FetchDownloadConfig() {
  const std::string host = DeploymentProfile::Get().config_host;
  char url[1024];
  std::snprintf(url, sizeof url,
                TV_TEXT("https://%s/data/setupconfig/setupdownload.config").c_str(), host.c_str());
  m_manifestHttp.set_url(url);
  FetchedConfig config;
  config.fetched = m_manifestHttp.http_get(DownloadConfig::kMaxDocumentBytes) &&
                   IsSuccessStatus(m_manifestHttp.get_status());
  if (config.fetched) config.body = m_manifestHttp.get_response();
  return config;
}

void SetupEngine::ApplyDownloadConfig(const FetchedConfig& fetched) {
  const DownloadConfig config = DownloadConfig::FromResponse(fetched.fetched, fetched.body);
  m_threadLimit = config.EffectiveThreadLimit();
  m_chunked = config.chunked;
  m_pipelineWorkers = config.pipelineWorkers;
  m_skipCurrent = config.skipCurrentFiles;
  m_downloader.set_chunked(m_chunked);
  m_downloader.set_thread_limit(m_threadLimit);
  m_lateDownloader.set_chunked(m_chunked);
  m_lateDownloader.set_thread_limit(m_threadLimit);
}

void SetupEngine::KeepWithinMemoryBudget() {
  if (m_pipelineWorkers > 0 || m_memoryBudget == 0) return;
  const std::uint64_t total = static_cast<std::uint64_t>(m_totalSize.load());
  if (total <= m_memoryBudget / 2) return;
  // One worker: the archives are still extracted one at a time, while only the bounded held
  // bytes stay in memory.
  m_pipelineWorkers = 1;
  std::printf(
      TV_TEXT("engine: package of %llu bytes exceeds half the address-space budget of %llu bytes: "
              "installing it pipelined\n")
          .c_str(),
      static_cast<unsigned long long>(total), static_cast<unsigned long long>(m_memoryBudget));
}

void SetupEngine::StartCurrentCheck() {
  m_candidate.assign(m_items.size(), 0);
  m_current.assign(m_items.size(), 0);
  m_currentBytes.store(0);
  m_checkedFolder.clear();
  if (!m_skipCurrent) return;
  {
    std::lock_guard<std::mutex> lock(m_installPathMutex);
    m_checkedFolder =
        m_pathSet.load(std::memory_order_acquire) ? m_installPath : m_currentFilesFolder;
  }
  if (m_checkedFolder.empty()) return;
  // A signed package binds each file by SHA-256 too: an entry without one is never current.
  std::vector<DownloadItem> items = m_items;
  std::vector<std::string> sha256(m_items.size());
  for (std::size_t k = 0; k < m_items.size(); ++k) {
    sha256[k] = ExpectedSha256(k);
    if (m_requireSha256 && sha256[k].empty()) items[k].md5.clear();  // matches nothing
  }
  // Two workers: the digests of large files use both cores while the downloads wait on the net.
  m_candidate = m_currentFiles.Start(m_checkedFolder, items, sha256, 2,
                                     [this](std::size_t k, bool current) {
                                       if (!current) return;
                                       m_current[k] = 1;
                                       m_currentBytes.fetch_add(m_items[k].size);
                                     });
}

std::string SetupEngine::ExpectedSha256(std::size_t index) const {
  return m_requireSha256 ? m_entries[index].sha256 : std::string();
}

std::vector<std::size_t> SetupEngine::FinishCurrentCheck() {
  m_currentFiles.Wait();
  std::vector<std::size_t> changed;
  for (std::size_t k = 0; k < m_candidate.size(); ++k) {
    if (m_candidate[k] != 0 && m_current[k] == 0) changed.push_back(k);
  }
  return changed;
}

std::vector<std::size_t> SetupEngine::CurrentIndices() const {
  std::vector<std::size_t> current;
  for (std::size_t k = 0; k < m_current.size(); ++k) {
    if (m_current[k] != 0) current.push_back(k);
  }
  return current;
}

void SetupEngine::DownloadBatch(const std::vector<std::size_t>& indices, bool first) {
  std::vector<DownloadItem> items;
  items.reserve(indices.size());
  for (const std::size_t k : indices) items.push_back(m_items[k]);
  std::vector<MemoryFile> files;
  if (first) {
    m_downloader.download_all(items, files);
  } else if (!items.empty()) {
    m_downloader.download_more(items, files);
  }
  for (std::size_t i = 0; i < indices.size() && i < files.size(); ++i) {
    m_files[indices[i]] = std::move(files[i]);
  }
}

void SetupEngine::ForgetCurrent(const std::vector<std::size_t>& indices) {
  for (const std::size_t k : indices) {
    m_current[k] = 0;
    m_currentBytes.fetch_sub(m_items[k].size);
  }
}

void SetupEngine::HandOverCurrentFiles(const std::string& install) {
  const std::vector<std::size_t> current = CurrentIndices();
  if (current.empty()) return;
  if (install == m_checkedFolder) {
    // Left as installed: they count as verified from now on (checked again before processing).
    for (const std::size_t k : current) m_verifiedSize.fetch_add(m_items[k].size);
    return;
  }
  // Another folder was chosen: what was skipped is downloaded now, before the install.
  ForgetCurrent(current);
  DownloadBatch(current, false);
}

bool SetupEngine::StillCurrent(const LinkSafeTree& tree, std::size_t index,
                               const std::string& finalPath, std::int32_t& md5Ms) const {
  const Clock::time_point start = Clock::now();
  const bool current =
      (!m_requireSha256 || !ExpectedSha256(index).empty()) &&
      CurrentFiles::Matches(tree, finalPath, m_items[index].md5, ExpectedSha256(index));
  md5Ms += ElapsedMs(start);
  return current;
}

void SetupEngine::DownloadChanged(std::size_t index, const std::string& staging) {
  // Changed since it was checked: no longer current, and downloaded now like any other file.
  m_verifiedSize.fetch_sub(m_items[index].size);
  ForgetCurrent({index});
  std::vector<DownloadItem> items{m_items[index]};
  std::vector<MemoryFile> files;
  m_lateDownloader.download_more(items, files);
  if (!files.empty()) m_files[index] = std::move(files.front());
  m_files[index].path = staging + m_items[index].path;
}

bool SetupEngine::WaitForInstallPathOrStop(std::string& install) {
  while (!m_pathSet.load(std::memory_order_acquire)) {
    if (m_stopWaiting.load()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::lock_guard<std::mutex> lock(m_installPathMutex);
  install = m_installPath;
  return true;
}

std::string SetupEngine::WaitForInstallPath() {
  while (!m_pathSet.load(std::memory_order_acquire)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::lock_guard<std::mutex> lock(m_installPathMutex);
  return m_installPath;
}

void SetupEngine::RemoveStaleStaged(const LinkSafeTree& tree, const std::string& staging,
                                    std::size_t index) {
  // What an earlier run staged for a file whose download failed now is stale: it goes before
  // anything is written there, so no old archive can be extracted in its place.
  if (m_files[index].ok) return;
  tree.Remove(staging + m_items[index].path);
}

std::string SetupEngine::UnpackRoot(const std::string& staging) const {
  // Below the staging root, under a name no manifest path starts with, so it never meets a staged
  // archive.
  std::string name = ".unpack";
  for (bool taken = true; taken;) {
    taken = false;
    for (const DownloadItem& item : m_items) {
      if (item.path == name || item.path.compare(0, name.size() + 1, name + "/") == 0) {
        taken = true;
        name += '_';
        break;
      }
    }
  }
  return staging + name + NativePath::Separator();
}

std::string SetupEngine::PrepareDirectories(const LinkSafeTree& tree, const std::string& install,
                                            const std::string& staging) const {
  // Every folder is made through the tree: a link in the way of one is replaced by a real folder.
  auto makeDirectory = [&tree](const std::string& path) { return tree.MakeFolders(path) == 0; };
  // The staging root itself is needed even when every file sits at the top level.
  if (!makeDirectory(staging)) return staging;
  for (const std::string& d : m_dirs) {
    for (const std::string& path : {install + d, staging + d}) {
      if (!makeDirectory(path)) return path;
    }
  }
  // A name may carry sub-folders of its own; their staging folders are needed for the write.
  for (const DownloadItem& item : m_items) {
    const std::size_t cut = item.path.find_last_of('/');
    if (cut == std::string::npos) continue;
    const std::string parent = item.path.substr(0, cut + 1);
    if (m_dirs.count(parent) != 0) continue;
    for (const std::string& path : {install + parent, staging + parent}) {
      if (!makeDirectory(path)) return path;
    }
  }
  return std::string();
}

void SetupEngine::RunSequentialInstall() {
  const std::string install = WaitForInstallPath();
  if (m_skipCurrent) {
    const Clock::time_point start = Clock::now();
    HandOverCurrentFiles(install);
    m_downloadMs += ElapsedMs(start);
    std::printf(TV_TEXT("=================== download time %d =============== \n").c_str(),
                static_cast<int>(m_downloadMs));
  }
  const std::string staging = install + kStagingFolder.str() + NativePath::Separator();
  // The install folder is the user's choice, resolved once here; below it no link is followed.
  const LinkSafeTree tree(install);
  if (tree.Error() != 0) {
    EmitCode(kEngineDirectoryFailed, install.c_str());
    return;
  }
  for (std::size_t k = 0; k < m_files.size(); ++k) RemoveStaleStaged(tree, staging, k);
  const std::string failed = PrepareDirectories(tree, install, staging);
  if (!failed.empty()) {
    EmitCode(kEngineDirectoryFailed, failed.c_str());
    return;
  }
  const std::string unpack = UnpackRoot(staging);
  tree.RemoveAll(unpack);  // what an interrupted run left there

  std::vector<std::string> finals(m_files.size());
  for (std::size_t k = 0; k < m_files.size(); ++k) {
    finals[k] = install + m_items[k].path;
    m_files[k].path = staging + m_items[k].path;
  }
  for (const MemoryFile& file : m_files) {
    if (file.ok) WriteStaged(tree, file);
  }

  bool allVerified = true;
  m_extractMs = 0;
  m_md5Ms = 0;
  for (std::size_t k = 0; k < m_files.size(); ++k) {
    if (m_current[k] != 0) {
      if (StillCurrent(tree, k, finals[k], m_md5Ms)) continue;
      DownloadChanged(k, staging);
      if (m_files[k].ok) WriteStaged(tree, m_files[k]);
    }
    const FileOutcome outcome =
        ProcessFile(tree, k, finals[k], unpack, static_cast<std::int64_t>(m_files[k].data.size()));
    allVerified = allVerified && outcome.verified;
    m_extractMs += outcome.extractMs;
    m_md5Ms += outcome.md5Ms;
  }
  tree.RemoveAll(unpack);
  FinishInstall(allVerified);
}

void SetupEngine::FinishInstall(bool allVerified) {
  if (m_skipCurrent) {
    std::printf(TV_TEXT("engine: %d files (%lld bytes) already current\n").c_str(),
                static_cast<int>(current_files()), static_cast<long long>(current_bytes()));
  }
  std::printf(TV_TEXT("=================== extract_7z time %d =============== \n").c_str(),
              static_cast<int>(m_extractMs));
  std::printf(TV_TEXT("=================== md5 time %d =============== \n").c_str(),
              static_cast<int>(m_md5Ms));
  if (m_timingsSink != nullptr) m_timingsSink(m_downloadMs, m_extractMs, m_md5Ms);
  EmitCode(allVerified ? kEngineFinished : kEnginePackageNotVerified, nullptr);
}

SetupEngine::FileOutcome SetupEngine::ProcessFile(const LinkSafeTree& tree, std::size_t index,
                                                  const std::string& finalPath,
                                                  const std::string& unpackRoot,
                                                  std::int64_t bytes) {
  const MemoryFile& file = m_files[index];
  const std::string extracted = finalPath + kExtractedSuffix.str();
  const std::string target = TargetDirectory(finalPath);
  // The archive is extracted into a folder of its own below the staging root, which stands for
  // the target directory; its entries reach the target only once the whole archive extracted.
  const std::string unpack = unpackRoot + std::to_string(index);
  const std::string extractedName = FinalName(extracted);
  const std::string staged = unpack + NativePath::Separator() + extractedName;
  struct RemoveUnpacked {
    const LinkSafeTree& tree;
    const std::string& folder;
    ~RemoveUnpacked() { tree.RemoveAll(folder); }
  } removeUnpacked{tree, unpack};

  FileOutcome outcome;
  outcome.verified = file.ok;
  bool haveExtracted = false;  // the whole archive extracted and yielded the extracted name
  std::string digest;
  std::string sha256;
  if (file.ok) {
    // Only this run's extraction may yield the extracted name: a leftover of an earlier run (or
    // anything planted under that name) goes, and is never moved over the installed file.
    if (tree.KindOf(extracted) != LinkSafeTree::Kind::kFolder) tree.Remove(extracted);
    tree.RemoveAll(unpack);
    MyProgressCallback callback(&ExtractNoProgress);
    SevenZipExtractor extractor;
    // The extractor takes a wide archive path; it is read the way every narrow path is (UTF-8,
    // and on Windows a text in the ANSI code page, such as a folder typed by the user, as well).
    extractor.SetArchivePath(NativePath::ToWide(file.path));
    extractor.SetTree(&tree);
    extractor.SetStagingDirectory(unpack);
    const Clock::time_point start = Clock::now();
    int result = tree.MakeFolders(unpack);
    if (result == 0) result = extractor.ExtractInto(target, &callback);
    outcome.extractMs = ElapsedMs(start);
    if (result == 0) {
      // The extracted file is checked before anything is moved: only a file whose digest matches
      // ever replaces the installed one.
      haveExtracted = tree.KindOf(staged) == LinkSafeTree::Kind::kFile;
      if (haveExtracted) {
        const Clock::time_point hashStart = Clock::now();
        HashFile(tree, staged, digest, sha256);
        outcome.md5Ms += ElapsedMs(hashStart);
      }
      result = extractor.PlaceEntries(target, haveExtracted ? extractedName : std::string());
    }
    if (result != 0) {
      const std::string reason = extractor.GetLastErrorText();
      PrintExtractFailure(!reason.empty() ? reason
                                          : TV_TEXT("cannot create folder ").str() + unpack);
      haveExtracted = false;
      outcome.verified = false;
    }
  } else {
    // Nothing was downloaded, so there is nothing to extract; the lines stay those of a failed
    // extraction.
    PrintExtractFailure(TV_TEXT("the download failed").str());
  }

  if (haveExtracted) {
    if (!DigestsMatch(index, finalPath, digest, sha256)) {
      // The installed file stays as it is; the line gives the digest of the extracted file.
      outcome.verified = false;
      return outcome;
    }
    // One atomic replace: the installed file is never missing, and a failed move keeps it (it is
    // then hashed below like any file that was not replaced).
    if (tree.Rename(staged, finalPath) == 0) {
      m_verifiedSize.fetch_add(bytes);
      return outcome;
    }
  } else {
    std::printf(TV_TEXT("#### file %s extract_7z failed\n").c_str(), finalPath.c_str());
    outcome.verified = false;
  }

  if (tree.KindOf(finalPath) != LinkSafeTree::Kind::kMissing) {
    const Clock::time_point start = Clock::now();
    std::string installedSha256;
    HashFile(tree, finalPath, digest, installedSha256);
    outcome.md5Ms += ElapsedMs(start);
    if (DigestsMatch(index, finalPath, digest, installedSha256)) {
      m_verifiedSize.fetch_add(bytes);
    } else {
      outcome.verified = false;
    }
  } else {
    std::printf(TV_TEXT("#### file %s not fond\n").c_str(), finalPath.c_str());
    outcome.verified = false;
  }
  return outcome;
}

void SetupEngine::HashFile(const LinkSafeTree& tree, const std::string& path, std::string& md5,
                           std::string& sha256) const {
  if (m_requireSha256) {
    FileMd5AndSha256Hex(tree, path, md5, sha256);
  } else {
    md5 = FileMd5Hex(tree, path);
    sha256.clear();
  }
}

bool SetupEngine::DigestsMatch(std::size_t index, const std::string& finalPath,
                               const std::string& md5, const std::string& sha256) const {
  const std::string& expectedMd5 = m_files[index].md5;
  if (md5 != expectedMd5) {
    std::printf(TV_TEXT("#### file %s MD5 error %s - %s\n").c_str(), finalPath.c_str(), md5.c_str(),
                expectedMd5.c_str());
    return false;
  }
  // A signed manifest binds each file by SHA-256 as well; one without it matches nothing.
  if (m_requireSha256 && (sha256.empty() || sha256 != m_entries[index].sha256)) {
    std::printf(TV_TEXT("#### file %s SHA-256 error %s - %s\n").c_str(), finalPath.c_str(),
                sha256.c_str(), m_entries[index].sha256.c_str());
    return false;
  }
  return true;
}

// One pipelined install's state, shared by its workers once the install folder is known.
struct SetupEngine::PipelinedRun {
  ArchiveQueue& queue;
  const LinkSafeTree& tree;
  const std::string& install;
  const std::string& staging;
  const std::string& unpack;
  const std::vector<char>& bounded;  // per file: counts against the held-bytes bound
  std::vector<std::int64_t> credit;  // bytes each file adds once verified
  std::mutex sumMutex;
  FileOutcome sum{true};  // of every task, under sumMutex
};

// The download list in the order the downloads start: the downloader's file i is manifest file
// order[i], handed over to m_files once its download has ended.
struct SetupEngine::OrderedDownloads {
  std::vector<std::size_t> order;
  std::vector<DownloadItem> items;
  std::vector<MemoryFile> files;
};

void SetupEngine::RunPipelinedInstall() {
  std::vector<std::string> stagedPaths;
  std::vector<std::int64_t> sizes;
  stagedPaths.reserve(m_items.size());
  sizes.reserve(m_items.size());
  for (const DownloadItem& item : m_items) {
    stagedPaths.push_back(item.path);
    sizes.push_back(item.size);
  }
  ArchiveQueue queue(stagedPaths, sizes);

  const std::vector<char> bounded = LimitHeldBytes(queue);
  // The largest archives first: their extractions are the longest, so they should not end the run.
  OrderedDownloads ordered;
  // Candidates for current files wait for their digests (StartDownloads).
  for (const std::size_t k : queue.DownloadOrder()) {
    if (m_candidate[k] == 0) ordered.order.push_back(k);
  }
  ordered.items.reserve(ordered.order.size());
  for (const std::size_t k : ordered.order) ordered.items.push_back(m_items[k]);
  m_files.assign(m_items.size(), MemoryFile());
  HookDownloads(queue, bounded, ordered);
  std::thread downloads = StartDownloads(queue, ordered);
  // However this ends, no download waits for room any more and the download thread is joined.
  struct JoinDownloads {
    std::thread& thread;
    ArchiveQueue& queue;
    HeldBytes& held;
    DownloadManager& downloader;
    std::atomic<bool>& stopWaiting;
    ~JoinDownloads() {
      stopWaiting.store(true);
      queue.Stop();
      held.Bound(false);
      if (thread.joinable()) thread.join();
      downloader.set_file_hooks(nullptr, nullptr);
    }
  } joinDownloads{downloads, queue, m_held, m_downloader, m_stopWaiting};

  const std::string install = WaitForInstallPath();
  const std::string staging = install + kStagingFolder.str() + NativePath::Separator();
  m_held.Bound(true);
  // The install folder is the user's choice, resolved once here; below it no link is followed.
  const LinkSafeTree tree(install);
  const std::string failed =
      tree.Error() != 0 ? install : PrepareDirectories(tree, install, staging);
  if (!failed.empty()) {
    queue.Stop();
    m_held.Bound(false);
    downloads.join();
    for (std::size_t k = 0; k < m_files.size(); ++k) RemoveStaleStaged(tree, staging, k);
    EmitCode(kEngineDirectoryFailed, failed.c_str());
    return;
  }
  const std::string unpack = UnpackRoot(staging);
  tree.RemoveAll(unpack);  // what an interrupted run left there
  ExpectReach(queue, install, staging);

  PipelinedRun run{
      queue, tree, install, staging, unpack, bounded, std::vector<std::int64_t>(m_items.size(), 0)};
  RunPipelineWorkers(run);
  downloads.join();

  tree.RemoveAll(unpack);
  m_extractMs = run.sum.extractMs;
  m_md5Ms = run.sum.md5Ms;
  FinishInstall(run.sum.verified);
}

std::vector<char> SetupEngine::LimitHeldBytes(const ArchiveQueue& queue) {
  // An archive alone at its staged path counts against the bound; archives that share one are
  // written together once all have ended, so none of them may wait for another's room.
  std::vector<char> bounded(m_items.size(), 0);
  std::int64_t largest = 0;
  for (std::size_t g = 0; g < queue.GroupCount(); ++g) {
    const std::vector<std::size_t>& members = queue.Members(g);
    if (members.size() != 1) continue;
    bounded[members.front()] = 1;
    largest = std::max(largest, m_items[members.front()].size);
  }
  m_held.SetLimit(std::max(m_heldLimit, largest));
  m_held.Bound(false);
  return bounded;
}

void SetupEngine::HookDownloads(ArchiveQueue& queue, const std::vector<char>& bounded,
                                OrderedDownloads& ordered) {
  m_downloader.set_file_hooks(
      [this, &bounded, &ordered](std::size_t i) {
        const std::size_t k = ordered.order[i];
        if (bounded[k] != 0) m_held.Acquire(m_items[k].size);
      },
      [this, &bounded, &queue, &ordered](std::size_t i) {
        // The downloader is done with the file: it goes to its manifest place before the queue
        // hands it out.
        const std::size_t k = ordered.order[i];
        m_files[k] = std::move(ordered.files[i]);
        // A failed download holds nothing any more.
        if (bounded[k] != 0 && !m_files[k].ok) m_held.Release(m_items[k].size);
        queue.Ended(k);
      });

  // A path handed over before the run (a silent start) bounds the downloads from the first one.
  if (m_pathSet.load(std::memory_order_acquire)) m_held.Bound(true);
}

std::thread SetupEngine::StartDownloads(ArchiveQueue& queue, OrderedDownloads& ordered) {
  const Clock::time_point start = Clock::now();
  try {
    return std::thread([this, &queue, &ordered, start] {
      Clock::time_point lastEnded = Clock::now();
      try {
        m_downloader.download_all(ordered.items, ordered.files);
        lastEnded = Clock::now();
        if (m_skipCurrent) DownloadSkippedFiles(queue, ordered, lastEnded);
      } catch (...) {
        // Files that never ended count as failed downloads.
      }
      m_downloadMs = static_cast<std::int32_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(lastEnded - start).count());
      std::printf(TV_TEXT("=================== download time %d =============== \n").c_str(),
                  static_cast<int>(m_downloadMs));
      queue.AllEnded();
    });
  } catch (...) {
    m_downloader.set_file_hooks(nullptr, nullptr);  // they refer to the caller's state
    throw;
  }
}

void SetupEngine::DownloadSkippedFiles(ArchiveQueue& queue, OrderedDownloads& ordered,
                                       Clock::time_point& lastEnded) {
  // The download order, restricted to `files`, becomes the next batch (the hooks map through it).
  const std::vector<std::size_t> order = queue.DownloadOrder();
  auto downloadInOrder = [&](const std::vector<std::size_t>& files) {
    if (files.empty()) return;
    std::vector<char> wanted(m_items.size(), 0);
    for (const std::size_t k : files) wanted[k] = 1;
    ordered.order.clear();
    ordered.items.clear();
    ordered.files.clear();
    for (const std::size_t k : order) {
      if (wanted[k] == 0) continue;
      ordered.order.push_back(k);
      ordered.items.push_back(m_items[k]);
    }
    m_downloader.download_more(ordered.items, ordered.files);
    lastEnded = Clock::now();
  };
  downloadInOrder(FinishCurrentCheck());
  const std::vector<std::size_t> current = CurrentIndices();
  if (current.empty()) return;
  std::string install;
  if (!WaitForInstallPathOrStop(install)) return;
  if (install != m_checkedFolder) {
    ForgetCurrent(current);
    downloadInOrder(current);
    return;
  }
  // Left as installed: verified from now on, checked again when a worker prepares them.
  for (const std::size_t k : current) {
    m_verifiedSize.fetch_add(m_items[k].size);
    queue.Ended(k);
  }
}

void SetupEngine::ExpectReach(ArchiveQueue& queue, const std::string& install,
                              const std::string& staging) const {
  // Before its archives are listed, a group can reach its staged archives, its final files and
  // their extracted names, and its target folders with every entry, which the extraction keeps
  // below the target folder whatever the archive holds.
  for (std::size_t g = 0; g < queue.GroupCount(); ++g) {
    std::vector<std::string> paths;
    for (const std::size_t k : queue.Members(g)) {
      const std::string finalPath = install + m_items[k].path;
      const std::string target = TargetDirectory(finalPath);
      paths.push_back(target.empty() ? install : target);  // an install folder at the root
      paths.push_back(finalPath);
      paths.push_back(finalPath + kExtractedSuffix.str());
      paths.push_back(staging + m_items[k].path);
    }
    queue.Expect(g, paths);
  }
}

void SetupEngine::RunPipelineWorkers(PipelinedRun& run) {
  if (m_observer) {
    run.queue.SetWaitingHook([this, &run](std::size_t group) {
      for (const std::size_t k : run.queue.Members(group))
        m_observer(k, PipelineEvent::kWaitingForTurn);
    });
  }
  const std::size_t wanted =
      std::min(static_cast<std::size_t>(m_pipelineWorkers), run.queue.GroupCount());
  std::vector<std::thread> workers;
  try {
    workers.reserve(wanted);
    for (std::size_t i = 0; i < wanted; ++i) {
      workers.emplace_back([this, &run] { PipelineWorker(run); });
    }
  } catch (...) {
    // Fewer threads than asked for: those started do the work.
  }
  if (workers.empty()) PipelineWorker(run);
  for (std::thread& worker : workers) worker.join();
}

void SetupEngine::PipelineWorker(PipelinedRun& run) {
  // A worker's entry: nothing escapes it; a group that fails outright counts as not verified.
  try {
    ArchiveQueue::Task task;
    while (run.queue.Next(task)) {
      const FileOutcome outcome = RunPipelineTask(run, task.group, task.install);
      std::lock_guard<std::mutex> lock(run.sumMutex);
      run.sum.verified = run.sum.verified && outcome.verified;
      run.sum.extractMs += outcome.extractMs;
      run.sum.md5Ms += outcome.md5Ms;
    }
  } catch (...) {
    // Nothing more can be handed out safely: the other workers end too.
    run.queue.Stop();
    std::lock_guard<std::mutex> lock(run.sumMutex);
    run.sum.verified = false;
  }
}

SetupEngine::FileOutcome SetupEngine::RunPipelineTask(PipelinedRun& run, std::size_t group,
                                                      bool installing) {
  const std::vector<std::size_t>& members = run.queue.Members(group);
  FileOutcome outcome;
  if (!installing) {
    std::vector<std::string> paths;
    outcome.verified = true;
    try {
      paths = PrepareGroup(run.tree, members, run.install, run.staging, run.bounded, run.credit);
    } catch (...) {
      // Unknown paths: the group claims the whole install folder, so it runs alone.
      outcome.verified = false;
      paths.assign(1, run.install);
    }
    run.queue.Prepared(group, paths);
  } else {
    try {
      outcome = InstallGroup(run.tree, members, run.install, run.unpack, run.credit);
    } catch (...) {
      outcome.verified = false;
    }
    run.queue.Installed(group);
  }
  return outcome;
}

std::vector<std::string> SetupEngine::PrepareGroup(const LinkSafeTree& tree,
                                                   const std::vector<std::size_t>& members,
                                                   const std::string& install,
                                                   const std::string& staging,
                                                   const std::vector<char>& bounded,
                                                   std::vector<std::int64_t>& credit) {
  std::vector<std::string> paths;
  if (m_files.size() != m_items.size()) return paths;  // the download run failed before it began
  // The group's held bytes go back however this ends, so no download waits for them forever.
  std::int64_t unreleased = 0;
  for (const std::size_t k : members) {
    if (bounded[k] != 0 && m_files[k].ok) unreleased += m_items[k].size;
  }
  struct GiveBack {
    HeldBytes& held;
    std::int64_t& bytes;
    ~GiveBack() {
      if (bytes > 0) held.Release(bytes);
    }
  } giveBack{m_held, unreleased};

  // As in the sequential order: stale archives go first, then the good downloads are written in
  // manifest order (the last one at a shared path wins).
  for (const std::size_t k : members) RemoveStaleStaged(tree, staging, k);
  for (const std::size_t k : members) {
    MemoryFile& file = m_files[k];
    file.path = staging + m_items[k].path;
    bool late = false;  // downloaded here: it never held bytes against the bound
    if (m_current[k] != 0) {
      std::int32_t md5Ms = 0;
      if (StillCurrent(tree, k, install + m_items[k].path, md5Ms)) continue;
      DownloadChanged(k, staging);
      late = true;
    }
    if (!file.ok) continue;
    WriteStaged(tree, file);
    credit[k] = static_cast<std::int64_t>(file.data.size());
    std::vector<char>().swap(file.data);
    if (bounded[k] != 0 && !late) {
      m_held.Release(m_items[k].size);
      unreleased -= m_items[k].size;
    }
  }

  // What installing the group may touch: each final file (hashed even when its download failed),
  // its extracted name, its staged archive and every entry of its archive. An archive that cannot
  // be listed is refused by the extraction before anything is written.
  for (const std::size_t k : members) {
    const std::string finalPath = install + m_items[k].path;
    paths.push_back(finalPath);
    paths.push_back(finalPath + kExtractedSuffix.str());
    paths.push_back(m_files[k].path);  // read by the extraction: no other archive writes there
    if (!m_files[k].ok) continue;
    SevenZipExtractor lister;
    lister.SetArchivePath(NativePath::ToWide(m_files[k].path));
    std::vector<std::string> entries;
    if (lister.ListEntryPaths(entries) != 0) continue;
    const std::string target = TargetDirectory(finalPath);
    for (const std::string& entry : entries) {
      if (PathClaims::Key(entry) == ".") continue;  // the folder itself is left as it is
      paths.push_back(target + '/' + entry);
    }
  }
  return paths;
}

SetupEngine::FileOutcome SetupEngine::InstallGroup(const LinkSafeTree& tree,
                                                   const std::vector<std::size_t>& members,
                                                   const std::string& install,
                                                   const std::string& unpack,
                                                   const std::vector<std::int64_t>& credit) {
  FileOutcome sum;
  if (m_files.size() != m_items.size()) return sum;
  sum.verified = true;
  for (const std::size_t k : members) {
    if (m_observer) m_observer(k, PipelineEvent::kStarting);
    if (m_current[k] != 0) {
      // Checked again when it was prepared: left as installed, already counted as verified.
      if (m_observer) m_observer(k, PipelineEvent::kProcessed);
      continue;
    }
    const FileOutcome outcome = ProcessFile(tree, k, install + m_items[k].path, unpack, credit[k]);
    if (m_observer) m_observer(k, PipelineEvent::kProcessed);
    sum.verified = sum.verified && outcome.verified;
    sum.extractMs += outcome.extractMs;
    sum.md5Ms += outcome.md5Ms;
  }
  return sum;
}

}  // namespace telvane
