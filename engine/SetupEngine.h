// SetupEngine: the process-wide installation engine. Run (on the installation worker) fetches the
// package manifest and the download configuration, downloads every package file into memory,
// waits until the window has handed over the install directory (SetInstallPath), then writes each
// archive into the staging folder "<install>/temp/", extracts it whole into an unpack folder there,
// checks the MD5 digest of the extracted "<file>.tmp", moves the archive's other entries into the
// final file's folder and the extracted file over the final name only when its digest matches. An
// archive that fails on any entry changes nothing installed. The outcome goes to the callback
// (EngineCallback.h): 1 when every file was verified, 7 when any file failed (every file is still
// processed and the phase timings are still reported), 3 / 6 for an invalid / unreachable
// manifest, 8 when a directory cannot be created.
//
// Paths from the manifest are confined to the install directory (an absolute path or a ".."
// component makes the manifest invalid, as does a name that is not UTF-8), and archive entries to
// their target directory. An installed file is only ever replaced by one atomic move of a whole,
// verified extracted file; a file whose download failed is not extracted, and what an earlier run
// staged for it is removed first. Every write, move and removal below the install directory goes
// through a LinkSafeTree opened on it once the path is known: no link below it is followed.
//
// Threads: Run and everything it calls on the worker; SetInstallPath, GetDoneUnits and
// GetTotalUnits on the UI thread. The install path is handed over under a small lock and released
// by m_pathSet (release / acquire). The progress counters are 64-bit atomics inside; the 32-bit
// figures are scaled together when the package exceeds 2 GiB. Nothing throws to a caller.
//
// Pipelined mode (opt-in: `pipelineworkers` in the download configuration): once the install path
// is known, each archive whose download has ended is written, then extracted, moved and verified
// by a bounded pool of workers while other archives still download; the same lines, counters and
// codes as the sequential order. After the path is known, the bytes of downloaded but unwritten
// archives are bounded (held_limit, or the largest archive when bigger): downloads wait for room.
// Archives that share a staged path are written together, in manifest order, once all of them
// have ended; they are held outside the bound so they cannot wait for one another. Downloads start
// with the largest archives, and workers take the largest archive ready. Each archive is listed
// once written; an archive is installed only when no unfinished earlier one reaches the same paths
// (PathClaims): a listed one by its entries, one not yet listed by its target folder and all
// below it, where alone its entries can land. So paths reached from several archives end as in
// the sequential order, and an archive outside the folders of earlier ones need not wait for them.
// The pipelined mode is also taken, with one worker and one line, when the manifest's total size
// would not fit the process's address-space budget (AddressSpaceBudget: a 32-bit process only):
// the sequential order holds the whole package at once, and a package needing more than half the
// budget leaves too little of a 32-bit address space for the rest of the process.
//
// Skipping current files (opt-in: `skipcurrentfiles` in the download configuration, for packages
// whose archives hold one file each): before anything is downloaded, the folder to look in is the
// install path when it is known already, else the one SetCurrentFilesFolder named (the folder a
// previous install registered, or the default one). Every manifest file whose installed copy
// there is a regular file with the manifest's digest (CurrentFiles) is hashed on a worker while
// the other files download, and is not downloaded when it matches. Once the install path is
// known: when it is that folder, the current files count as downloaded and verified and are left
// as they are, each checked again right before it would have been processed and downloaded then
// when it no longer matches; when it is another folder, they are downloaded before the install
// runs on them. One line per run says how many files and bytes stayed current.
//
// Signed packages (SetPackageKeys with one or two keys, before Run): the configuration is fetched
// right after the manifest, then the signature document beside the manifest (its URL + ".sig",
// read up to PackageSignature::kMaxSize bytes). Only when it verifies with a key over exactly the
// bytes downloaded, is in its validity window (itself at most PackageSignature::kMaxValidity
// long) and is not below the installed version (nor that version issued earlier) are they used;
// otherwise one line names the reason and the run ends with 6, before anything is downloaded or
// written. Every file must then also match its SHA-256 from the manifest; a
// mismatch is a verification failure like an MD5 mismatch. Without keys none of this happens.
//
// The installer uses Instance(); tests may construct engines of their own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/CurrentFiles.h"
#include "engine/EngineCallback.h"
#include "engine/HeldBytes.h"
#include "engine/ManifestEntry.h"
#include "net/CDHttp.h"
#include "net/CDHttpFile.h"
#include "net/DownloadItem.h"
#include "net/DownloadManager.h"
#include "net/MemoryFile.h"

namespace telvane {

class ArchiveQueue;
class LinkSafeTree;

class SetupEngine {
 public:
  // Receives the three phase durations (ms) once per pipeline run.
  using TimingsSink = void (*)(std::int32_t downloadMs, std::int32_t extractMs, std::int32_t md5Ms);

  static SetupEngine& Instance();

  SetupEngine();
  SetupEngine(const SetupEngine&) = delete;
  SetupEngine& operator=(const SetupEngine&) = delete;

  void Run(EngineCallback callback, const char* installPath);
  void SetInstallPath(const char* path);
  // Where installed files are looked for before the install path is known; call before Run.
  void SetCurrentFilesFolder(const char* path);
  std::int32_t GetDoneUnits() const;
  std::int32_t GetTotalUnits() const;
  // Saves url to path, reading at most maxBytes of the answer (result ignored); always 0.
  std::int32_t DownloadToFile(const std::string& url, const std::string& path,
                              std::int64_t maxBytes);
  void EmitCode(std::int32_t code, const char* detail);

  // Creates every missing directory level that ends before a '/' of path.
  static void MakeDirectoryLevels(const std::string& path);

  // The package signing keys (DER public keys; none: unsigned packages are used as they are), the
  // package version the last successful install recorded (0: none) and the issue time of its
  // signature document (0: unknown). Before Run only.
  void SetPackageKeys(std::vector<std::string> keys, std::uint64_t installedVersion,
                      std::int64_t installedIssued);
  // The version and the document's issue time of the signed package this run accepted; 0 while
  // none was (or without keys).
  std::uint64_t AcceptedPackageVersion() const { return m_acceptedVersion.load(); }
  std::int64_t AcceptedPackageIssued() const { return m_acceptedIssued.load(); }

  // Where the phase timings go (the event reporter unless replaced).
  void SetTimingsSink(TimingsSink sink) { m_timingsSink = sink; }

  // Inspection and tuning, for tests and tools.
  DownloadManager& downloader() { return m_downloader; }
  const std::string& work_dir() const { return m_workDir; }
  const std::vector<DownloadItem>& items() const { return m_items; }
  const std::set<std::string>& dirs() const { return m_dirs; }
  std::int64_t total_bytes() const { return m_totalSize.load(); }
  std::int64_t verified_bytes() const { return m_verifiedSize.load(); }
  std::int32_t thread_limit() const { return m_threadLimit; }
  bool chunked() const { return m_chunked; }
  std::int32_t pipeline_workers() const { return m_pipelineWorkers; }
  bool skip_current_files() const { return m_skipCurrent; }
  // Files (and their archive bytes) left as installed, once the run has ended.
  std::int32_t current_files() const;
  std::int64_t current_bytes() const;
  // Bytes of downloaded archives not yet written in the pipelined mode: now and at most.
  std::int64_t held_bytes() const { return m_held.current(); }
  std::int64_t peak_held_bytes() const { return m_held.peak(); }
  void set_held_limit(std::int64_t bytes) { m_heldLimit = bytes; }
  // The address space the sequential order may fill (0: no budget); set before Run.
  void set_memory_budget(std::uint64_t bytes) { m_memoryBudget = bytes; }
  // What the pipelined mode tells an observer (tests) about each file, on a worker thread: its
  // archive waits for an earlier one (once, under the archive queue's lock: the observer must be
  // short then), its extraction, move and verification start, or they are done.
  enum class PipelineEvent { kWaitingForTurn, kStarting, kProcessed };
  using PipelineObserver = std::function<void(std::size_t file, PipelineEvent event)>;
  void set_pipeline_observer(PipelineObserver observer) { m_observer = std::move(observer); }

 private:
  // The download configuration's answer as fetched: its body only when it was fetched.
  struct FetchedConfig {
    bool fetched = false;
    std::string body;
  };

  void FetchManifest();
  void LoadRemoteFile(const std::string& url, const std::string& localPath);
  // `signedConfig`: the configuration the signature covered; null: fetched after the manifest.
  void ParseManifest(const std::string& body, const FetchedConfig* signedConfig);
  void ReadManifestEntries(const std::vector<ManifestEntry>& entries);
  FetchedConfig FetchDownloadConfig();
  void ApplyDownloadConfig(const FetchedConfig& config);
  // Switches to the pipelined mode when the sequential order would not fit the memory budget.
  void KeepWithinMemoryBudget();
  // Whether the signature document beside manifestUrl accepts these bytes; logs the refusal.
  bool CheckPackageSignature(const std::string& manifestUrl, const std::string& manifest,
                             const FetchedConfig& config);
  // Whether an extracted or installed file's digests (md5; sha256 when required) are the
  // manifest's for file `index`; on a mismatch prints its line, naming finalPath.
  bool DigestsMatch(std::size_t index, const std::string& finalPath, const std::string& md5,
                    const std::string& sha256) const;
  // Hashes the file at path (MD5; SHA-256 too for a signed package) from one read.
  void HashFile(const LinkSafeTree& tree, const std::string& path, std::string& md5,
                std::string& sha256) const;
  struct FileOutcome {
    bool verified = false;
    std::int32_t extractMs = 0;
    std::int32_t md5Ms = 0;
  };

  // The two ways to install: in manifest order once every download has ended, or pipelined (see
  // above), each archive as soon as its own download has ended.
  void RunSequentialInstall();
  void RunPipelinedInstall();
  // Steps of the pipelined install.
  struct PipelinedRun;
  struct OrderedDownloads;
  std::vector<char> LimitHeldBytes(const ArchiveQueue& queue);
  void HookDownloads(ArchiveQueue& queue, const std::vector<char>& bounded,
                     OrderedDownloads& ordered);
  std::thread StartDownloads(ArchiveQueue& queue, OrderedDownloads& ordered);
  void DownloadSkippedFiles(ArchiveQueue& queue, OrderedDownloads& ordered,
                            std::chrono::steady_clock::time_point& lastEnded);
  void ExpectReach(ArchiveQueue& queue, const std::string& install,
                   const std::string& staging) const;
  void RunPipelineWorkers(PipelinedRun& run);
  void PipelineWorker(PipelinedRun& run);
  // Prepares the group, or installs it when `installing`.
  FileOutcome RunPipelineTask(PipelinedRun& run, std::size_t group, bool installing);
  std::string WaitForInstallPath();
  void RemoveStaleStaged(const LinkSafeTree& tree, const std::string& staging, std::size_t index);
  std::string UnpackRoot(const std::string& staging) const;
  std::string PrepareDirectories(const LinkSafeTree& tree, const std::string& install,
                                 const std::string& staging) const;
  FileOutcome ProcessFile(const LinkSafeTree& tree, std::size_t index, const std::string& finalPath,
                          const std::string& unpackRoot, std::int64_t bytes);
  std::vector<std::string> PrepareGroup(const LinkSafeTree& tree,
                                        const std::vector<std::size_t>& members,
                                        const std::string& install, const std::string& staging,
                                        const std::vector<char>& bounded,
                                        std::vector<std::int64_t>& credit);
  FileOutcome InstallGroup(const LinkSafeTree& tree, const std::vector<std::size_t>& members,
                           const std::string& install, const std::string& unpack,
                           const std::vector<std::int64_t>& credit);
  void FinishInstall(bool allVerified);
  // Skipping current files.
  void StartCurrentCheck();
  std::vector<std::size_t> FinishCurrentCheck();
  // The SHA-256 a file must match as well: the manifest's for a signed package, else none.
  std::string ExpectedSha256(std::size_t index) const;
  std::vector<std::size_t> CurrentIndices() const;
  void DownloadBatch(const std::vector<std::size_t>& indices, bool first);
  void HandOverCurrentFiles(const std::string& install);
  void ForgetCurrent(const std::vector<std::size_t>& indices);
  bool StillCurrent(const LinkSafeTree& tree, std::size_t index, const std::string& finalPath,
                    std::int32_t& md5Ms) const;
  void DownloadChanged(std::size_t index, const std::string& staging);
  bool WaitForInstallPathOrStop(std::string& install);
  std::string InstallPathRule(const char* path) const;

  CDHttp m_manifestHttp;
  CDHttpFile m_fileHttp;
  std::string m_installPath;
  std::mutex m_installPathMutex;  // the two writers of m_installPath (Run and SetInstallPath)
  std::vector<ManifestEntry> m_entries;
  std::atomic<std::int64_t> m_totalSize{0};
  std::atomic<std::int64_t> m_verifiedSize{0};
  std::atomic<bool> m_pathSet{false};
  std::string m_workDir;
  EngineCallback m_callback = nullptr;
  std::set<std::string> m_dirs;
  DownloadManager m_downloader;
  std::vector<DownloadItem> m_items;
  std::vector<MemoryFile> m_files;
  std::int32_t m_extractMs = 0;
  std::int32_t m_md5Ms = 0;
  std::int32_t m_downloadMs = 0;
  std::int32_t m_threadLimit = 1;
  bool m_chunked = false;
  std::int32_t m_pipelineWorkers = 0;
  std::int64_t m_heldLimit = std::int64_t{256} << 20;
  std::uint64_t m_memoryBudget;
  HeldBytes m_held;
  TimingsSink m_timingsSink = nullptr;
  PipelineObserver m_observer;
  bool m_codeEmitted = false;
  // Skipping current files: the configuration's switch, the folder named before the run (under
  // m_installPathMutex), the folder checked, per file whether it was a candidate and whether it
  // is current, and the bytes of current files counted as downloaded.
  bool m_skipCurrent = false;
  std::string m_currentFilesFolder;
  std::string m_checkedFolder;
  std::vector<char> m_candidate;
  std::vector<char> m_current;
  std::atomic<std::int64_t> m_currentBytes{0};
  // Downloads of files found changed right before they were processed (no hooks).
  DownloadManager m_lateDownloader;
  std::atomic<bool> m_stopWaiting{false};
  // Last, so its hashing workers are joined before the state they write goes.
  CurrentFiles m_currentFiles;
  std::vector<std::string> m_packageKeys;
  std::uint64_t m_installedVersion = 0;
  std::int64_t m_installedIssued = 0;
  std::atomic<std::uint64_t> m_acceptedVersion{0};
  std::atomic<std::int64_t> m_acceptedIssued{0};
  bool m_requireSha256 = false;  // a signed package was accepted: files must match its SHA-256
};

}  // namespace telvane
