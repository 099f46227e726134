// The whole engine against the local package server over HTTPS: packages published by the package
// builder install byte for byte; failures of single files, invalid and missing manifests, the
// download configuration and the install-path hand-over end as they should.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/DownloadConfig.h"
#include "engine/FileMd5Hex.h"
#include "engine/PackageManifest.h"
#include "engine/SetupEngine.h"
#include "net/TransferLibrary.h"
#include "platform/Md5.h"
#include "platform/NativePath.h"
#include "platform/Sha256.h"
#include "platform/TextConversion.h"
#include "tests/engine/EngineTestFiles.h"
#include "tests/engine/TestPackageSigner.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/OversizedAnswer.h"
#include "tests/support/PackageServerProcess.h"
#include "tests/support/RunWithFileSizeLimit.h"
#include "tests/support/SmallTmpfs.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificateAuthority.h"
#include "tests/support/TestProfile.h"
#include "tests/support/TreeSnapshot.h"
#include "tools/package_builder/PackageBuilder.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

// One package server (HTTPS, test CA) per test process; the profile points the engine at it.
struct Shared {
  test::TempDir dir;
  std::unique_ptr<test::TestCertificateAuthority> ca;
  std::unique_ptr<test::PackageServerProcess> server;
  fs::path root;
};

Shared& Env() {
  static Shared* shared = [] {
    auto* s = new Shared;
    // The engine's work folder lives under the temporary folder: keep it inside this test's
    // (TMPDIR on Linux, TMP on Windows).
    fs::create_directories(s->dir.path() / "tmp");
    for (const char* name : {"TMPDIR", "TMP"}) {
      test::EnvironmentVariable::Set(name, (s->dir.path() / "tmp").string());
    }
    s->root = s->dir.path() / "root";
    fs::create_directories(s->root);
    fs::create_directories(s->dir.path() / "ca");
    s->ca = std::make_unique<test::TestCertificateAuthority>(s->dir.path() / "ca");
    s->server = std::make_unique<test::PackageServerProcess>(s->root.string(), s->ca->cert_file(),
                                                             s->ca->key_file());
    const int port = s->server->https_port();
    test::TestProfile::Activate(
        s->dir.path() / "profile.json",
        {{"manifest_base_url", s->server->https_url("/package/")},
         {"manifest_path", "setup/manifest.xml"},
         {"config_host", std::string(test::LoopbackPort::TlsHost()) + ":" + std::to_string(port)},
         {"analytics_server_url", s->server->https_url("/analytics")},
         {"ca_bundle", s->ca->ca_file()}});
    TransferLibrary::Init();
    return s;
  }();
  return *shared;
}

class Environment : public testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(Env().ca->ok()) << Env().ca->error();
    ASSERT_TRUE(Env().server->ok()) << Env().server->error();
    ASSERT_GT(Env().server->https_port(), 0);
  }
  void TearDown() override {
    Env().server.reset();
    std::error_code ec;
    fs::remove_all(Env().dir.path(), ec);
  }
};

[[maybe_unused]] testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new Environment);

// What the engine reported.
struct Reported {
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> codes;
  int timings = 0;
};
Reported g_reported;

void RecordCode(std::int32_t code, const char* detail) {
  std::lock_guard<std::mutex> lock(g_reported.mutex);
  g_reported.codes.emplace_back(code, detail != nullptr ? detail : "<null>");
}

void RecordTimings(std::int32_t, std::int32_t, std::int32_t) {
  std::lock_guard<std::mutex> lock(g_reported.mutex);
  ++g_reported.timings;
}

class SetupEngineTest : public testing::Test {
 protected:
  void SetUp() override {
    g_reported.codes.clear();
    g_reported.timings = 0;
    ASSERT_TRUE(Env().server->Reset());
    fs::remove_all(Env().root);
    fs::create_directories(Env().root);
    engine_ = std::make_unique<SetupEngine>();
    engine_->SetTimingsSink(&RecordTimings);
    engine_->downloader().set_retry_pause(std::chrono::milliseconds(10));
    install_ = dir_.path() / "install";
  }

  // Publishes `files` (relative path -> content) with the package builder.
  void Publish(const std::map<std::string, std::string>& files, int threads = 4,
               bool chunked = false, const std::string& compression = "lzma2") {
    const fs::path source = dir_.path() / "source";
    fs::remove_all(source);
    fs::create_directories(source);
    for (const auto& [path, content] : files)
      WriteFile(source / NativePath::FromText(path), content);
    source_ = files;
    PackageBuilderOptions options;
    options.source = NativePath::ToText(source);
    options.output = NativePath::ToText(Env().root);
    options.baseUrl = Env().server->https_url("/package/");
    options.threadCount = threads;
    options.chunked = chunked;
    options.compression = compression;
    options.pipelineWorkers = pipelineWorkers_;
    options.skipCurrentFiles = skipCurrentFiles_;
    options.fileSha256 = fileSha256_;
    PackageBuilderResult result;
    std::string error;
    ASSERT_TRUE(PackageBuilder(options).Build(result, error)) << error;
    // The engine reads the manifest from <base>/<final component of manifest_path>.
    fs::rename(Env().root / "package" / "manifest.xml", ManifestFile());
  }

  fs::path ManifestFile() const { return Env().root / "package" / "manifest.xml.served"; }

  void ServeManifest(const std::string& text) {
    WriteFile(Env().root / "package" / "manifest.xml", text);
  }
  void ServeBuiltManifest() { ServeManifest(ManifestText()); }
  // For a manifest written by hand: the configuration Publish would write for the mode.
  void ServeModeConfig() {
    if (pipelineWorkers_ <= 0) return;
    WriteFile(Env().root / "data" / "setupconfig" / "setupdownload.config",
              "{\"downloadthreadcount\": 4, \"pipelineworkers\": " +
                  std::to_string(pipelineWorkers_) + "}");
  }
  std::string ManifestText() const { return ReadFile(ManifestFile()); }

  // Runs the engine on this thread with the install path handed over first.
  std::string RunWithPath() {
    engine_->SetInstallPath(NativePath::ToText(install_).c_str());
    test::StdoutCapture capture;
    engine_->Run(&RecordCode, nullptr);
    return capture.Finish();
  }

  std::vector<std::pair<int, std::string>> Codes() {
    std::lock_guard<std::mutex> lock(g_reported.mutex);
    return g_reported.codes;
  }

  // Compared by size and digest, so a failure does not print the bytes.
  void ExpectInstalled(const std::string& relative) {
    const fs::path installed = install_ / NativePath::FromText(relative);
    ASSERT_TRUE(fs::is_regular_file(installed)) << relative;
    EXPECT_EQ(fs::file_size(installed), source_.at(relative).size()) << relative;
    EXPECT_EQ(FileMd5Hex(NativePath::ToText(installed)), Md5::Of(source_.at(relative))) << relative;
  }

  // The engine's text for a path below the install folder: the folder, the system's separator
  // and `relative` as the manifest gives it. Staged() is the same below the staging folder.
  std::string EngineText(const std::string& relative) const {
    return NativePath::ToText(install_) + NativePath::Separator() + relative;
  }
  std::string Staged(const std::string& relative) const {
    return EngineText("temp" + std::string(1, NativePath::Separator()) + relative);
  }

  static bool Contains(const std::string& output, const std::string& line) {
    return output.find(line + "\n") != std::string::npos;
  }

  test::TempDir dir_;
  fs::path install_;
  std::unique_ptr<SetupEngine> engine_;
  std::map<std::string, std::string> source_;
  int pipelineWorkers_ = 0;  // written into the configuration by Publish
  bool skipCurrentFiles_ = true;  // likewise ("skipcurrentfiles", the builder's default)
  bool fileSha256_ = false;  // Publish writes each file's SHA-256 into the manifest
};

// Tests that run in the sequential order (0 workers) and in the pipelined mode, and must give the
// same codes and the same files on disk in both.
class SetupEngineModes : public SetupEngineTest, public testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    SetupEngineTest::SetUp();
    pipelineWorkers_ = GetParam();
  }
};

std::string ModeName(const testing::TestParamInfo<int>& p) {
  return p.param == 0 ? "SequentialOrder" : "Pipelined" + std::to_string(p.param);
}

INSTANTIATE_TEST_SUITE_P(Modes, SetupEngineModes, testing::Values(0, 1, 3), ModeName);

TEST_P(SetupEngineModes, InstallsPublishedFolderByteForByte) {
  Publish({{"client.exe", test::MakeContent(700000, 1)},
           {"bin/core.dll", test::MakeContent(300000, 2)},
           {"bin/plugins/deep/x.dat", test::MakeContent(5000, 3)},
           {"data/empty.cfg", ""},
           {"data/说明.txt", "中文说明\n"}});
  ServeBuiltManifest();
  const std::string out = RunWithPath();

  EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{1, "<null>"}})) << out;
  for (const auto& [path, content] : source_) ExpectInstalled(path);
  EXPECT_FALSE(fs::exists(install_ / "client.exe.tmp"));
  // The staged archives stay in the staging folder.
  EXPECT_TRUE(fs::is_regular_file(install_ / "temp" / "bin" / "plugins" / "deep" / "x.dat"));
  EXPECT_EQ(g_reported.timings, 1);
  for (const char* line :
       {"=================== download time ", "=================== extract_7z time ",
        "=================== md5 time "}) {
    EXPECT_NE(out.find(line), std::string::npos) << line;
  }
  EXPECT_TRUE(Contains(out, "begin write file " + Staged("bin/core.dll")));
  EXPECT_TRUE(Contains(out, "FileDone:" + (install_ / "bin" / "core.dll.tmp").string()));
  EXPECT_EQ(out.find("####"), std::string::npos) << out;

  // Manifest walk: directories, URLs, sizes; the builder's configuration reached the downloader.
  EXPECT_EQ(engine_->dirs(), (std::set<std::string>{"bin/", "bin/plugins/deep/", "data/"}));
  ASSERT_EQ(engine_->items().size(), 5u);
  EXPECT_EQ(engine_->items()[0].path, "bin/core.dll");
  EXPECT_EQ(engine_->items()[0].url, Env().server->https_url("/package/files/bin/core.dll"));
  EXPECT_TRUE(fs::is_directory(engine_->work_dir() + "bin/plugins/deep/"));
  EXPECT_EQ(engine_->thread_limit(), 4);
  EXPECT_FALSE(engine_->chunked());
  EXPECT_EQ(engine_->pipeline_workers(), GetParam());
  // Every archive was written, so none is held any more.
  EXPECT_EQ(engine_->held_bytes(), 0);

  // Every file verified: both halves of the progress are in.
  std::int64_t total = 0;
  for (const auto& item : engine_->items()) total += item.size;
  EXPECT_EQ(engine_->total_bytes(), total);
  EXPECT_EQ(engine_->verified_bytes(), total);
  EXPECT_EQ(engine_->GetTotalUnits(), total);
  EXPECT_EQ(engine_->GetDoneUnits(), total / 2 + total / 2);
}

TEST_F(SetupEngineTest, InstallPathGivenLateWaitsAfterTheDownload) {
  Publish({{"a.bin", test::MakeContent(200001, 4)}, {"lib/b.bin", test::MakeContent(99999, 5)}});
  ServeBuiltManifest();
  test::StdoutCapture capture;
  std::thread worker([&] { engine_->Run(&RecordCode, nullptr); });

  // Wait (bounded) until every file has been downloaded.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((engine_->total_bytes() == 0 ||
          engine_->downloader().downloaded() < engine_->total_bytes()) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::int64_t total = engine_->total_bytes();
  ASSERT_GT(total, 0);
  ASSERT_EQ(engine_->downloader().downloaded(), total);
  // Downloaded, not yet installed: the first half of the bar only, nothing written, no code.
  EXPECT_EQ(engine_->GetDoneUnits(), total / 2);
  EXPECT_EQ(engine_->GetTotalUnits(), total);
  EXPECT_FALSE(fs::exists(install_));
  EXPECT_TRUE(Codes().empty());

  engine_->SetInstallPath(
      NativePath::ToText(install_).c_str());  // no trailing separator: one is added
  worker.join();
  const std::string out = capture.Finish();
  EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{1, "<null>"}})) << out;
  ExpectInstalled("a.bin");
  ExpectInstalled("lib/b.bin");
  EXPECT_TRUE(Contains(out, "FileBegin:" + EngineText("a.bin.tmp")));
  EXPECT_EQ(engine_->GetDoneUnits(), total / 2 + total / 2);
}

// Replaces the manifest text of one element's child.
std::string ReplaceOnce(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST_P(SetupEngineModes, FailedFilesAreReportedAndEveryOtherFileIsInstalled) {
  Publish({{"1-good.bin", test::MakeContent(30000, 6)},
           {"2-missing.bin", test::MakeContent(30000, 7)},
           {"3-digest.bin", test::MakeContent(30000, 8)},
           {"4-misnamed.bin", test::MakeContent(30000, 9)},
           {"5-good.bin", test::MakeContent(30000, 10)},
           {"6-short.bin", test::MakeContent(30000, 14)}});
  // 6: the server closes the connection after 100 bytes of the body, on every attempt.
  // 2: the server answers 404; 3: the manifest's digest is wrong; 4: the archive's entry lacks
  // the ".tmp" suffix (the extraction writes the final name itself).
  ASSERT_TRUE(
      Env().server->SetFaults("{\"/package/files/2-missing.bin\": {\"status\": 404},"
                              " \"/package/files/6-short.bin\": {\"close_after\": 100}}"));
  const std::string realDigest = FileMd5Hex((dir_.path() / "source" / "3-digest.bin").string());
  std::string manifest = ReplaceOnce(ManifestText(), realDigest, std::string(32, '0'));
  const fs::path misnamed = Env().root / "package" / "files" / "4-misnamed.bin";
  fs::remove(misnamed);
  ASSERT_EQ(test::Make7z(misnamed, {dir_.path() / "source" / "4-misnamed.bin"}, {}), 0);
  const std::string oldSize =
      "<size>" + std::to_string(fs::file_size(Env().root / "package" / "files" / "5-good.bin"));
  std::string misnamedEntry = manifest.substr(manifest.find("<name>4-misnamed.bin"));
  misnamedEntry = misnamedEntry.substr(0, misnamedEntry.find("</file>"));
  const std::size_t sizeAt = misnamedEntry.find("<size>");
  const std::string fixedEntry = misnamedEntry.substr(0, sizeAt) + "<size>" +
                                 std::to_string(fs::file_size(misnamed)) + "</size>\n    ";
  manifest = ReplaceOnce(manifest, misnamedEntry, fixedEntry);
  ServeManifest(manifest);

  const std::string out = RunWithPath();
  EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{7, "<null>"}})) << out;
  EXPECT_EQ(g_reported.timings, 1);
  ExpectInstalled("1-good.bin");
  ExpectInstalled("5-good.bin");
  // 3's extracted file does not match the manifest: checked before the move, it is never installed.
  EXPECT_FALSE(fs::exists(install_ / "3-digest.bin"));
  EXPECT_FALSE(fs::exists(install_ / "3-digest.bin.tmp"));
  ExpectInstalled("4-misnamed.bin");
  EXPECT_FALSE(fs::exists(install_ / "2-missing.bin"));
  EXPECT_FALSE(fs::exists(install_ / "6-short.bin"));
  EXPECT_FALSE(fs::exists(install_ / "temp" / "6-short.bin"));
  EXPECT_TRUE(Contains(
      out, "#### file down load failed " + Env().server->https_url("/package/files/6-short.bin")));
  EXPECT_TRUE(Contains(out, "#### file " + EngineText("6-short.bin") + " not fond"));

  const std::string i = EngineText("");
  EXPECT_TRUE(Contains(out, "#### file down load failed " +
                                Env().server->https_url("/package/files/2-missing.bin")));
  EXPECT_TRUE(Contains(out, "#### file " + i + "2-missing.bin extract_7z failed"));
  EXPECT_TRUE(Contains(out, "#### file " + i + "2-missing.bin not fond"));
  EXPECT_TRUE(Contains(out, "#### file " + i + "3-digest.bin MD5 error " + realDigest + " - " +
                                std::string(32, '0')));
  EXPECT_TRUE(Contains(out, "#### file " + i + "4-misnamed.bin extract_7z failed"));
  EXPECT_EQ(out.find("#### file " + i + "1-good.bin"), std::string::npos);
  EXPECT_EQ(out.find("#### file " + i + "5-good.bin"), std::string::npos);

  // Verified: 1, 5 and 4 (its digest matches although its extraction did not give the name).
  std::int64_t verified = 0;
  for (const auto& item : engine_->items()) {
    if (item.path != "2-missing.bin" && item.path != "3-digest.bin" && item.path != "6-short.bin") {
      verified += item.size;
    }
  }
  EXPECT_EQ(engine_->verified_bytes(), verified);
  EXPECT_LT(engine_->GetDoneUnits(), engine_->GetTotalUnits());
}

TEST_P(SetupEngineModes, ReinstallReplacesChangedFiles) {
  Publish({{"bin/x.dll", test::MakeContent(40000, 11)}});
  ServeBuiltManifest();
  RunWithPath();
  ASSERT_EQ(Codes().size(), 1u);
  WriteFile(install_ / "bin" / "x.dll", "damaged by the user");
  WriteFile(install_ / "bin" / "x.dll.tmp", "left over");

  g_reported.codes.clear();
  engine_ = std::make_unique<SetupEngine>();
  engine_->SetTimingsSink(&RecordTimings);
  const std::string out = RunWithPath();
  EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{1, "<null>"}})) << out;
  ExpectInstalled("bin/x.dll");
  EXPECT_FALSE(fs::exists(install_ / "bin" / "x.dll.tmp"));
}

// Re-installs over an installed package (the builder's packages say "skipcurrentfiles"). Each row
// changes the installed copy of sub/b.bin, or nothing, and says whether the next run downloads its
// archive again; the other files are current and never requested. Either way every file ends
// installed, verified and counted in full, and one line says what stayed current.
TEST_P(SetupEngineModes, ReinstallDownloadsOnlyFilesThatAreNotCurrent) {
  Publish({{"a.bin", test::MakeContent(50000, 60)},
           {"sub/b.bin", test::MakeContent(40000, 61)},
           {"sub/c.bin", test::MakeContent(30000, 62)}});
  ServeBuiltManifest();
  std::string out = RunWithPath();
  ASSERT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{1, "<null>"}})) << out;
  // A fresh install found nothing to skip.
  EXPECT_TRUE(Contains(out, "engine: 0 files (0 bytes) already current")) << out;
  EXPECT_TRUE(engine_->skip_current_files());

  const fs::path b = install_ / "sub" / "b.bin";
  const fs::path outside = dir_.path() / "outside-b.bin";
  const std::string content = source_.at("sub/b.bin");
  const struct {
    const char* name;
    std::function<bool()> change;  // false: cannot be made here (the row is left out)
    bool downloaded;
  } rows[] = {
      {"current", [] { return true; }, false},
      {"missing", [&] { return fs::remove(b); }, true},
      {"modified",
       [&] {
         std::string changed = content;
         changed[changed.size() / 2] ^= 0x20;
         WriteFile(b, changed);
         return true;
       },
       true},
      {"truncated",
       [&] {
         fs::resize_file(b, content.size() / 2);
         return true;
       },
       true},
      {"link to a copy with the right digest",
       [&] {
         WriteFile(outside, content);
         fs::remove(b);
         std::error_code ec;
         fs::create_symlink(outside, b, ec);
         return !ec;
       },
       true},
      {"unreadable",
       [&] {
         fs::permissions(b, fs::perms::none);
         std::ifstream probe(b, std::ios::binary);
         return !probe.is_open();  // an administrator reads it anyway
       },
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Back to the installed state, then the row's change.
    std::error_code ec;
    fs::remove(b, ec);
    WriteFile(b, content);
    if (!row.change()) {
      std::printf("row \"%s\" left out: it cannot be made here\n", row.name);
      continue;
    }
    ASSERT_TRUE(Env().server->Reset());
    g_reported.codes.clear();
    g_reported.timings = 0;
    engine_ = std::make_unique<SetupEngine>();
    engine_->SetTimingsSink(&RecordTimings);
    out = RunWithPath();

    EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{1, "<null>"}})) << out;
    EXPECT_EQ(Env().server->RequestsFor("/package/files/sub/b.bin").size(),
              row.downloaded ? 1u : 0u);
    EXPECT_TRUE(Env().server->RequestsFor("/package/files/a.bin").empty());
    EXPECT_TRUE(Env().server->RequestsFor("/package/files/sub/c.bin").empty());
    EXPECT_EQ(Env().server->RequestsFor("/package/manifest.xml").size(), 1u);
    for (const auto& [path, data] : source_) ExpectInstalled(path);
    EXPECT_FALSE(fs::is_symlink(b));
    if (fs::exists(outside)) {
      EXPECT_EQ(ReadFile(outside), content);
    }
    std::int64_t skipped = 0;
    for (const auto& item : engine_->items()) {
      if (item.path != "sub/b.bin" || !row.downloaded) skipped += item.size;
    }
    EXPECT_TRUE(Contains(out, "engine: " + std::to_string(row.downloaded ? 2 : 3) + " files (" +
                                  std::to_string(skipped) + " bytes) already current"))
        << out;
    EXPECT_EQ(engine_->current_bytes(), skipped);
    // Current files are not touched: no extraction and no line of theirs.
    EXPECT_EQ(out.find("FileBegin:" + EngineText("a.bin.tmp")), std::string::npos) << out;
    EXPECT_EQ(out.find("####"), std::string::npos) << out;
    EXPECT_EQ(engine_->verified_bytes(), engine_->total_bytes());
    EXPECT_EQ(engine_->GetDoneUnits(), engine_->total_bytes() / 2 + engine_->total_bytes() / 2);
    EXPECT_EQ(g_reported.timings, 1);
  }
}

// The same package without the switch: everything is downloaded and installed again, as always.
TEST_P(SetupEngineModes, ReinstallWithoutTheSwitchDownloadsEverything) {
  skipCurrentFiles_ = false;
  Publish({{"a.bin", test::MakeContent(20000, 63)}, {"sub/b.bin", test::MakeContent(10000, 64)}});
  ServeBuiltManifest();
  RunWithPath();
  ASSERT_TRUE(Env().server->Reset());
  g_reported.codes.clear();
  engine_ = std::make_unique<SetupEngine>();
  engine_->SetTimingsSink(&RecordTimings);
  const std::string out = RunWithPath();
  EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{1, "<null>"}})) << out;
  EXPECT_FALSE(engine_->skip_current_files());
  EXPECT_EQ(Env().server->RequestsFor("/package/files/a.bin").size(), 1u);
  EXPECT_EQ(Env().server->RequestsFor("/package/files/sub/b.bin").size(), 1u);
  EXPECT_EQ(out.find("already current"), std::string::npos) << out;
  EXPECT_TRUE(Contains(out, "FileBegin:" + EngineText("a.bin.tmp"))) << out;
}

// A digest in the manifest in upper case never matches the installed file: it is downloaded and
// fails its verification, as it would without the switch.
TEST_P(SetupEngineModes, UpperCaseDigestIsNeverCurrent) {
  Publish({{"a.bin", test::MakeContent(20000, 65)}, {"b.bin", test::MakeContent(10000, 66)}});
  ServeBuiltManifest();
  RunWithPath();
  const std::string digest = Md5::Of(source_.at("b.bin"));
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_NE(upper, digest);
  ServeManifest(ReplaceOnce(ManifestText(), digest, upper));
  ASSERT_TRUE(Env().server->Reset());
  g_reported.codes.clear();
  engine_ = std::make_unique<SetupEngine>();
  engine_->SetTimingsSink(&RecordTimings);
  const std::string out = RunWithPath();
  EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{7, "<null>"}})) << out;
  EXPECT_EQ(Env().server->RequestsFor("/package/files/b.bin").size(), 1u);
  EXPECT_TRUE(Env().server->RequestsFor("/package/files/a.bin").empty());
  EXPECT_TRUE(Contains(out, "#### file " + EngineText("b.bin") + " MD5 error " + digest + " - " +
                                upper))
      << out;
  ExpectInstalled("b.bin");  // the installed file stays as it was
}

// The install path comes late, as in the window: the folder named before the run is checked while
// the setup page shows. Another folder chosen gets every file downloaded then; the checked
// folder gets only the files changed after the check, found right before they are processed.
TEST_P(SetupEngineModes, FolderCheckedBeforeTheInstallPathIsKnown) {
  Publish({{"a.bin", test::MakeContent(50000, 67)},
           {"sub/b.bin", test::MakeContent(40000, 68)},
           {"sub/c.bin", test::MakeContent(30000, 69)}});
  ServeBuiltManifest();
  RunWithPath();
  ASSERT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{1, "<null>"}}));
  const fs::path installed = install_;
  const auto before = test::TreeSnapshot(installed);

  // Runs a new engine that checks `installed`, waits until every file is downloaded or found
  // current, lets `between` act, then hands over `path`.
  auto runLate = [&](const fs::path& path, const std::function<void()>& between) {
    EXPECT_TRUE(Env().server->Reset());
    g_reported.codes.clear();
    engine_ = std::make_unique<SetupEngine>();
    engine_->SetTimingsSink(&RecordTimings);
    engine_->SetCurrentFilesFolder(NativePath::ToText(installed).c_str());
    test::StdoutCapture capture;
    std::thread worker([&] { engine_->Run(&RecordCode, nullptr); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((engine_->total_bytes() == 0 ||
            engine_->GetDoneUnits() < engine_->GetTotalUnits() / 2) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(engine_->GetDoneUnits(), engine_->GetTotalUnits() / 2);
    // Everything was current: nothing but the manifest and the configuration was requested.
    for (const auto& request : Env().server->Requests()) {
      EXPECT_EQ(request.path.find("/package/files/"), std::string::npos) << request.path;
    }
    between();
    engine_->SetInstallPath(NativePath::ToText(path).c_str());
    worker.join();
    return capture.Finish();
  };

  // Another folder: every skipped file is downloaded once the path is known; the checked folder
  // is left as it was.
  install_ = dir_.path() / "elsewhere";
  std::string out = runLate(install_, [] {});
  EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{1, "<null>"}})) << out;
  for (const auto& [path, data] : source_) {
    ExpectInstalled(path);
    EXPECT_EQ(Env().server->RequestsFor("/package/files/" + path).size(), 1u) << path;
  }
  EXPECT_TRUE(Contains(out, "engine: 0 files (0 bytes) already current")) << out;
  EXPECT_EQ(test::TreeSnapshot(installed), before);
  EXPECT_EQ(engine_->verified_bytes(), engine_->total_bytes());
  EXPECT_EQ(engine_->GetDoneUnits(), engine_->total_bytes() / 2 + engine_->total_bytes() / 2);

  // The checked folder, with sub/b.bin changed between the check and the install.
  install_ = installed;
  out = runLate(install_, [&] { WriteFile(installed / "sub" / "b.bin", "changed meanwhile"); });
  EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{1, "<null>"}})) << out;
  for (const auto& [path, data] : source_) ExpectInstalled(path);
  EXPECT_EQ(Env().server->RequestsFor("/package/files/sub/b.bin").size(), 1u);
  EXPECT_TRUE(Env().server->RequestsFor("/package/files/a.bin").empty());
  EXPECT_TRUE(Env().server->RequestsFor("/package/files/sub/c.bin").empty());
  EXPECT_NE(out.find("engine: 2 files ("), std::string::npos) << out;
  EXPECT_EQ(out.find("####"), std::string::npos) << out;
  EXPECT_EQ(engine_->verified_bytes(), engine_->total_bytes());
  EXPECT_EQ(engine_->GetDoneUnits(), engine_->total_bytes() / 2 + engine_->total_bytes() / 2);

  // A folder named that does not exist is not made by the check: everything is downloaded.
  const fs::path missing = dir_.path() / "never made";
  EXPECT_TRUE(Env().server->Reset());
  g_reported.codes.clear();
  engine_ = std::make_unique<SetupEngine>();
  engine_->SetTimingsSink(&RecordTimings);
  engine_->SetCurrentFilesFolder(NativePath::ToText(missing).c_str());
  install_ = dir_.path() / "third";
  {
    test::StdoutCapture capture;
    std::thread worker([&] { engine_->Run(&RecordCode, nullptr); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((engine_->total_bytes() == 0 ||
            engine_->downloader().downloaded() < engine_->total_bytes()) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(fs::exists(missing));
    engine_->SetInstallPath(NativePath::ToText(install_).c_str());
    worker.join();
    out = capture.Finish();
  }
  EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{1, "<null>"}})) << out;
  for (const auto& [path, data] : source_) ExpectInstalled(path);
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(SetupEngineTest, EmptyManifestFinishesWithTimings) {
  ServeManifest("<?xml version=\"1.0\"?>\n<packagemanifest>\n</packagemanifest>\n");
  const std::string out = RunWithPath();
  EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{1, "<null>"}}));
  EXPECT_EQ(g_reported.timings, 1);
  EXPECT_NE(out.find("=================== md5 time "), std::string::npos);
  EXPECT_EQ(engine_->GetTotalUnits(), 0);
  EXPECT_EQ(engine_->GetDoneUnits(), 0);
}

TEST_F(SetupEngineTest, MissingOrFailingManifestReportsCodeSix) {
  for (const char* fault :
       {"", "{\"/package/manifest.xml\": {\"status\": 500, \"body\": \"<packagemanifest/>\"}}"}) {
    g_reported.codes.clear();
    ASSERT_TRUE(Env().server->Reset());
    if (*fault != '\0') {
      ServeManifest("<packagemanifest/>");
      ASSERT_TRUE(Env().server->SetFaults(fault));
    }
    engine_ = std::make_unique<SetupEngine>();
    engine_->SetTimingsSink(&RecordTimings);
    const std::string out = RunWithPath();
    const std::string local = engine_->work_dir() + "setup/manifest.xml";
    EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{6, local}})) << fault;
    EXPECT_NE(out.find(local), std::string::npos);
    EXPECT_EQ(g_reported.timings, 0);
    // Nothing after the manifest: no configuration request.
    EXPECT_EQ(Env().server->Requests().size(), 1u) << fault;
  }
}

// The manifest and the configuration are read up to their bounds: an answer over it, declared or
// endless, fails its request like any failed request (no manifest: code 6 before anything else is
// asked; no configuration: limit 1 and chunks off, and the package is still installed). The server
// hands over no more than the bound and what the connection's buffers hold.
TEST_F(SetupEngineTest, ManifestOrConfigurationOverItsBoundFailsItsRequest) {
  Publish({{"a.bin", test::MakeContent(1000, 21)}}, 4, true);
  ServeBuiltManifest();
  const std::string manifestPath = "/package/manifest.xml";
  const std::string configPath = "/data/setupconfig/setupdownload.config";
  struct Case {
    std::string path;
    std::int64_t bound;
  };
  const Case cases[] = {
      {manifestPath, static_cast<std::int64_t>(PackageManifest::kMaxDocumentBytes)},
      {configPath, static_cast<std::int64_t>(DownloadConfig::kMaxDocumentBytes)},
  };
  for (const Case& c : cases) {
    for (const test::Oversize kind : {test::Oversize::kEndless, test::Oversize::kDeclared}) {
      SCOPED_TRACE(c.path + ": " + test::OversizeName(kind));
      g_reported.codes.clear();
      ASSERT_TRUE(Env().server->Reset());
      ASSERT_TRUE(Env().server->SetFaults(test::OversizedAnswerPlan(c.path, kind, c.bound)));
      fs::remove_all(install_);
      engine_ = std::make_unique<SetupEngine>();
      engine_->SetTimingsSink(&RecordTimings);
      const std::string out = RunWithPath();
      const auto requests = Env().server->RequestsFor(c.path);
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_LT(requests[0].bytes, c.bound + test::kSocketSlack);
      if (c.path == manifestPath) {
        const std::string local = engine_->work_dir() + "setup/manifest.xml";
        EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{6, local}})) << out;
        EXPECT_EQ(Env().server->Requests().size(), 1u);
      } else {
        EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{1, "<null>"}})) << out;
        EXPECT_EQ(engine_->thread_limit(), 1);
        EXPECT_FALSE(engine_->chunked());
        ExpectInstalled("a.bin");
      }
    }
  }
}

// The manifest and configuration requests start on HTTPS and follow a redirect only to HTTPS: the
// plain copy is never asked for, and the request fails as any failed request.
TEST_F(SetupEngineTest, ManifestAndConfigurationRedirectsStayOnHttps) {
  Publish({{"a.bin", test::MakeContent(1000, 22)}}, 4, true);
  ServeBuiltManifest();
  const fs::path config = Env().root / "data" / "setupconfig" / "setupdownload.config";
  WriteFile(Env().root / "moved" / "manifest.xml", ManifestText());
  WriteFile(Env().root / "moved" / "setupdownload.config", ReadFile(config));
  struct Case {
    std::string from;
    std::string to;  // path on the server
    bool plain;      // redirected to http://
  };
  const Case cases[] = {
      {"/package/manifest.xml", "/moved/manifest.xml", true},
      {"/package/manifest.xml", "/moved/manifest.xml", false},
      {"/data/setupconfig/setupdownload.config", "/moved/setupdownload.config", true},
      {"/data/setupconfig/setupdownload.config", "/moved/setupdownload.config", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from + (c.plain ? " to http" : " to https"));
    g_reported.codes.clear();
    ASSERT_TRUE(Env().server->Reset());
    const std::string target =
        c.plain ? Env().server->http_url(c.to) : Env().server->https_url(c.to);
    ASSERT_TRUE(Env().server->SetFaults("{\"" + c.from + "\": {\"redirect_to\": \"" + target +
                                        "\", \"status\": 301}}"));
    fs::remove_all(install_);
    engine_ = std::make_unique<SetupEngine>();
    engine_->SetTimingsSink(&RecordTimings);
    const std::string out = RunWithPath();
    EXPECT_EQ(Env().server->RequestsFor(c.to).size(), c.plain ? 0u : 1u);
    if (c.from == "/package/manifest.xml" && c.plain) {
      const std::string local = engine_->work_dir() + "setup/manifest.xml";
      EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{6, local}})) << out;
      continue;
    }
    EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{1, "<null>"}})) << out;
    ExpectInstalled("a.bin");
    // A configuration that was not read: limit 1, chunks off; read: the published 4 and chunks.
    const bool configRead = !(c.plain && c.from != "/package/manifest.xml");
    EXPECT_EQ(engine_->thread_limit(), configRead ? 4 : 1);
    EXPECT_EQ(engine_->chunked(), configRead);
  }
}

class SetupEngineHostileManifest : public SetupEngineTest,
                                   public testing::WithParamInterface<const char*> {};

TEST_P(SetupEngineHostileManifest, IsRefusedBeforeAnyDownload) {
  ServeManifest(ReadFile(test::FixturePath(std::string("manifests/") + GetParam())));
  const std::string out = RunWithPath();
  EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{3, "<null>"}})) << out;
  EXPECT_EQ(Env().server->Requests().size(), 1u);
  EXPECT_FALSE(fs::exists(install_));
  EXPECT_FALSE(fs::exists(dir_.path() / "escaped.txt"));
  EXPECT_FALSE(fs::exists(engine_->work_dir() + "../outside"));
  EXPECT_EQ(engine_->GetTotalUnits(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, SetupEngineHostileManifest,
    testing::Values("traversal-name.xml", "traversal-dir.xml", "absolute-dir.xml",
                    "absolute-name.xml", "backslash-traversal.xml", "entity-traversal.xml",
                    "missing-size.xml", "negative-size.xml", "empty-digest.xml",
                    "element-in-name.xml", "not-well-formed.xml", "wrong-root.xml",
                    "absolute-name-with-dir.xml", "not-utf8-name.xml", "not-utf8-dir.xml"),
    [](const testing::TestParamInfo<const char*>& p) {
      std::string name = p.param;
      name = name.substr(0, name.find('.'));
      for (char& c : name) {
        if (c == '-') c = '_';
      }
      return name;
    });

TEST_F(SetupEngineTest, RefusedManifestSaysWhichEntryAndWhy) {
  ServeManifest(ReadFile(test::FixturePath("manifests/not-utf8-name.xml")));
  const std::string out = RunWithPath();
  EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{3, "<null>"}})) << out;
  EXPECT_TRUE(Contains(
      out, "engine: manifest refused: file element 2: name is not UTF-8: data/caf\\xe9\\x0a.bin"))
      << out;
}

// A re-install that runs out of room keeps the installed file: neither a staged archive that did
// not fit nor an extraction that could not be written whole is moved over it, and a leftover
// "<file>.tmp" of an earlier run is not either.
class SetupEngineShortWriteTest : public SetupEngineModes {
 protected:
  // Runs the second install; gives the code it reported and what it printed.
  using Reinstall = std::function<std::pair<int, std::string>()>;

  void ExpectInstalledFileKept(const std::string& systemError, const Reinstall& reinstall) {
    const struct {
      const char* name;
      std::string content;  // the new version
      std::string line;     // what says why
    } cases[] = {
        // Compresses to a few KiB: the archive is staged, its 4 MiB of data do not fit in the
        // archive's unpack folder.
        {"extraction", std::string(4 << 20, 'z'),
         "decompress 7z reason: cannot write " +
             (install_ / "temp" / ".unpack" / "0" / "helper.bin.tmp").string() + ": " +
             systemError},
        // Barely compresses: the staged archive itself does not fit.
        {"staging", test::MakeContent(3 << 20, 31),
         "#### file write failed " + Staged("helper.bin")},
    };
    for (const auto& c : cases) {
      Publish({{"helper.bin", "version one\n"}});
      ServeBuiltManifest();
      g_reported.codes.clear();
      engine_ = std::make_unique<SetupEngine>();
      engine_->SetTimingsSink(&RecordTimings);
      RunWithPath();
      ASSERT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{1, "<null>"}})) << c.name;

      Publish({{"helper.bin", c.content}});
      ServeBuiltManifest();
      WriteFile(install_ / "helper.bin.tmp", "left over by an earlier run");
      g_reported.codes.clear();
      engine_ = std::make_unique<SetupEngine>();
      engine_->SetTimingsSink(&RecordTimings);
      const auto [code, out] = reinstall();
      EXPECT_EQ(code, 7) << out;
      EXPECT_EQ(ReadFile(install_ / "helper.bin"), "version one\n") << c.name;
      EXPECT_FALSE(fs::exists(install_ / "helper.bin.tmp")) << c.name;
      EXPECT_TRUE(Contains(out, c.line)) << out;
      EXPECT_TRUE(
          Contains(out, "#### file " + (install_ / "helper.bin").string() + " extract_7z failed"))
          << out;
      fs::remove_all(install_ / "temp");
    }
  }
};

// The install folder is a small tmpfs (skipped when the test cannot mount one).
TEST_P(SetupEngineShortWriteTest, FullDisk) {
  test::SmallTmpfs disk(install_, 1024 * 1024);
  if (!disk.ok()) GTEST_SKIP() << disk.skip_reason();
  ExpectInstalledFileKept("No space left on device", [this] {
    const std::string out = RunWithPath();
    return std::pair{Codes().empty() ? 0 : Codes().back().first, out};
  });
}

// The second install runs in a child process whose files may not grow past 1 MiB.
TEST_P(SetupEngineShortWriteTest, FileSizeLimit) {
  if (const std::string reason = test::FileSizeLimitUnavailable(); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  ExpectInstalledFileKept("File too large", [this] {
    engine_->SetInstallPath(NativePath::ToText(install_).c_str());
    test::StdoutCapture capture;
    const int code = test::RunWithFileSizeLimit(1024 * 1024, [this] {
      engine_->Run(&RecordCode, nullptr);
      return Codes().empty() ? 0 : Codes().back().first;
    });
    return std::pair{code, capture.Finish()};
  });
}

INSTANTIATE_TEST_SUITE_P(Modes, SetupEngineShortWriteTest, testing::Values(0, 2), ModeName);

// A file whose download fails is not extracted: an archive an earlier run staged for it is
// removed instead of being installed, and the installed file stays as it is.
TEST_P(SetupEngineModes, FailedDownloadDoesNotInstallAStaleStagedArchive) {
  Publish({{"a.bin", "version three\n"}, {"b.bin", "the other file\n"}});
  ASSERT_TRUE(Env().server->SetFaults("{\"/package/files/a.bin\": {\"status\": 404}}"));
  ServeBuiltManifest();
  WriteFile(dir_.path() / "old" / "a.bin.tmp", "version one\n");
  fs::create_directories(install_ / "temp");
  ASSERT_EQ(test::Make7z(install_ / "temp" / "a.bin", {dir_.path() / "old" / "a.bin.tmp"}, {}), 0);
  WriteFile(install_ / "a.bin", "version two\n");
  WriteFile(install_ / "a.bin.tmp", "version one\n");

  const std::string out = RunWithPath();
  EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{7, "<null>"}})) << out;
  EXPECT_EQ(ReadFile(install_ / "a.bin"), "version two\n");
  EXPECT_FALSE(fs::exists(install_ / "temp" / "a.bin"));
  ExpectInstalled("b.bin");
  const std::string a = (install_ / "a.bin").string();
  for (const std::string& line :
       {"#### file down load failed " + Env().server->https_url("/package/files/a.bin"),
        std::string("decompress 7z to dir failed"), "#### file " + a + " extract_7z failed"}) {
    EXPECT_TRUE(Contains(out, line)) << line << "\n" << out;
  }
  EXPECT_NE(out.find("#### file " + a + " MD5 error "), std::string::npos) << out;
}

// The extracted name is moved over the installed file in one step: when that move fails (here the
// archive yields a folder of that name) the installed file is still there.
TEST_P(SetupEngineModes, FailedMoveKeepsTheInstalledFile) {
  Publish({{"x.dll", "new version\n"}});
  const fs::path archive = Env().root / "package" / "files" / "x.dll";
  fs::remove(archive);
  WriteFile(dir_.path() / "odd" / "x.dll.tmp" / "inner.txt", "a folder, not the file");
  // Made under a .7z name: 7zz reads the type of an existing or new archive from its extension.
  ASSERT_EQ(test::Make7z(dir_.path() / "odd.7z", {dir_.path() / "odd" / "x.dll.tmp"}, {}), 0);
  fs::copy_file(dir_.path() / "odd.7z", archive);
  std::string manifest = ManifestText();
  const std::size_t size = manifest.find("<size>", manifest.find("<name>x.dll</name>")) + 6;
  manifest.replace(size, manifest.find("</size>", size) - size,
                   std::to_string(fs::file_size(archive)));
  ServeManifest(manifest);
  WriteFile(install_ / "x.dll", "installed version\n");

  const std::string out = RunWithPath();
  EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{7, "<null>"}})) << out;
  EXPECT_EQ(ReadFile(install_ / "x.dll"), "installed version\n");
  EXPECT_NE(out.find("#### file " + (install_ / "x.dll").string() + " MD5 error "),
            std::string::npos)
      << out;
}

// Two entries with the same final path share one staged archive, written in manifest order, so
// both extractions install the last one's file: the first entry's digest does not match it, the
// second's does.
TEST_P(SetupEngineModes, EntriesWithTheSameFinalPathFollowManifestOrder) {
  std::string manifest = "<packagemanifest>";
  for (const std::string version : {"first", "second"}) {
    const std::string content = version + " version\n";
    WriteFile(dir_.path() / version / "a.bin.tmp", content);
    const fs::path archive = dir_.path() / (version + ".7z");
    ASSERT_EQ(test::Make7z(archive, {dir_.path() / version / "a.bin.tmp"}, {}), 0);
    fs::create_directories(Env().root / "package" / version);
    fs::copy_file(archive, Env().root / "package" / version / "a.bin");
    manifest += "<file><dir/><name>a.bin</name><md5>" + Md5::Of(content) + "</md5><url>" +
                Env().server->https_url("/package/" + version + "/") + "</url><size>" +
                std::to_string(fs::file_size(archive)) + "</size></file>";
  }
  ServeManifest(manifest + "</packagemanifest>");
  ServeModeConfig();
  const std::string out = RunWithPath();
  EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{7, "<null>"}})) << out;
  EXPECT_EQ(ReadFile(install_ / "a.bin"), "second version\n");
  EXPECT_TRUE(Contains(out, "#### file " + (install_ / "a.bin").string() + " MD5 error " +
                                Md5::Of("second version\n") + " - " + Md5::Of("first version\n")))
      << out;
  EXPECT_EQ(engine_->verified_bytes(), engine_->items()[1].size);
}

// A link planted where an archive is staged is replaced, not written through.
TEST_P(SetupEngineModes, LinkInTheStagingFolderIsNotFollowed) {
  Publish({{"data/blob.bin", test::MakeContent(20000, 32)}});
  ServeBuiltManifest();
  const fs::path outside = dir_.path() / "outside.txt";
  WriteFile(outside, "not the installer's");
  fs::create_directories(install_ / "temp" / "data");
  std::error_code ec;
  fs::create_symlink(outside, install_ / "temp" / "data" / "blob.bin", ec);
  if (ec) GTEST_SKIP() << "symbolic links cannot be made here: " << ec.message();

  const std::string out = RunWithPath();
  EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{1, "<null>"}})) << out;
  EXPECT_EQ(ReadFile(outside), "not the installer's");
  EXPECT_FALSE(fs::is_symlink(install_ / "temp" / "data" / "blob.bin"));
  ExpectInstalled("data/blob.bin");
}

// An archive whose entry climbs out of its folder is refused before anything of it is written;
// the other files are installed.
TEST_P(SetupEngineModes, ArchiveWithATraversalEntryIsRefused) {
  Publish({{"a.bin", test::MakeContent(20000, 40)}, {"sub/b.bin", "b\n"}});
  const fs::path archive = Env().root / "package" / "files" / "sub" / "b.bin";
  fs::remove(archive);
  fs::copy_file(test::FixturePath("archives/traversal.7z"), archive);
  std::string manifest = ManifestText();
  const std::size_t size = manifest.find("<size>", manifest.find("<name>b.bin</name>")) + 6;
  manifest.replace(size, manifest.find("</size>", size) - size,
                   std::to_string(fs::file_size(archive)));
  ServeManifest(manifest);

  const std::string out = RunWithPath();
  EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{7, "<null>"}})) << out;
  ExpectInstalled("a.bin");
  EXPECT_FALSE(fs::exists(install_ / "escaped.txt"));
  EXPECT_FALSE(fs::exists(install_ / "sub" / "good.txt"));
  EXPECT_FALSE(fs::exists(install_ / "sub" / "b.bin"));
  EXPECT_TRUE(Contains(out, "#### file " + EngineText("sub/b.bin") + " not fond")) << out;
}

// Links planted in an install tree, where folders, files, extracted names and staged archives
// go: nothing is written, moved or removed through them and what they point at stays as it was.
// Each link in the way is replaced by a real folder or file and every file is installed. A link
// above the install folder is the user's own choice and is followed once, as the folder named.
TEST_P(SetupEngineModes, HostileInstallTreesAreNeverWrittenThrough) {
  const fs::path outside = dir_.path() / "outside";
  const struct {
    const char* name;
    std::function<void(const fs::path& install, const fs::path& outside)> plant;
  } cases[] = {
      {"folder link",
       [](const fs::path& i, const fs::path& o) { fs::create_directory_symlink(o, i / "res"); }},
      {"nested folder link",
       [](const fs::path& i, const fs::path& o) {
         fs::create_directories(i / "res");
         fs::create_directory_symlink(o, i / "res" / "lang");
       }},
      {"file link",
       [](const fs::path& i, const fs::path& o) {
         fs::create_symlink(o / "victim.txt", i / "client.exe");
       }},
      {"extracted name planted as a link",
       [](const fs::path& i, const fs::path& o) {
         fs::create_directories(i / "res");
         fs::create_symlink(o / "victim.txt", i / "client.exe.tmp");
         fs::create_symlink(o / "victim.txt", i / "res" / "readme.txt.tmp");
       }},
      {"staging folder link",
       [](const fs::path& i, const fs::path& o) { fs::create_directory_symlink(o, i / "temp"); }},
      {"staging subfolder link",
       [](const fs::path& i, const fs::path& o) {
         fs::create_directories(i / "temp");
         fs::create_directory_symlink(o, i / "temp" / "res");
       }},
      {"unpack folder link",
       [](const fs::path& i, const fs::path& o) {
         fs::create_directories(i / "temp");
         fs::create_directory_symlink(o, i / "temp" / ".unpack");
       }},
  };
  Publish({{"client.exe", test::MakeContent(30000, 50)},
           {"res/readme.txt", "read me\n"},
           {"res/lang/en.txt", "english\n"}});
  ServeBuiltManifest();
  const fs::path install = install_;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_reported.codes.clear();
    fs::remove_all(install);
    fs::remove_all(outside);
    fs::create_directories(install);
    WriteFile(outside / "victim.txt", "outside file\n");
    WriteFile(outside / "lang" / "en.txt", "outside lang\n");
    std::error_code ec;
    fs::create_symlink(outside / "victim.txt", dir_.path() / "probe", ec);
    if (ec) GTEST_SKIP() << "symbolic links cannot be made here: " << ec.message();
    fs::remove(dir_.path() / "probe");
    c.plant(install, outside);
    const auto before = test::TreeSnapshot(outside);

    engine_ = std::make_unique<SetupEngine>();
    engine_->SetTimingsSink(&RecordTimings);
    const std::string out = RunWithPath();
    EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{1, "<null>"}})) << out;
    EXPECT_EQ(test::TreeSnapshot(outside), before);
    for (const auto& [path, content] : source_) ExpectInstalled(path);
    for (const auto& entry : fs::recursive_directory_iterator(install)) {
      EXPECT_FALSE(entry.is_symlink()) << entry.path();
    }
    EXPECT_FALSE(fs::exists(install / "client.exe.tmp"));
    EXPECT_FALSE(fs::exists(install / "temp" / ".unpack"));
  }

  // The install folder's parent is a link: the folder is the one the user named, reached through
  // it; below it the same rules hold.
  g_reported.codes.clear();
  fs::create_directories(dir_.path() / "real parent");
  fs::create_directory_symlink(dir_.path() / "real parent", dir_.path() / "parent link");
  install_ = dir_.path() / "parent link" / "install";
  engine_ = std::make_unique<SetupEngine>();
  engine_->SetTimingsSink(&RecordTimings);
  const std::string out = RunWithPath();
  EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{1, "<null>"}})) << out;
  for (const auto& [path, content] : source_) ExpectInstalled(path);
  EXPECT_TRUE(fs::is_regular_file(dir_.path() / "real parent" / "install" / "client.exe"));
}

// Replaces the published archive of `name` by `archive` and serves the manifest with its size.
void ServeArchive(const fs::path& root, const std::string& name, const fs::path& archive,
                  std::string manifest) {
  const fs::path published = root / "package" / "files" / name;
  fs::remove(published);
  fs::copy_file(archive, published);
  const std::size_t size = manifest.find("<size>", manifest.find("<name>" + name + "</name>")) + 6;
  manifest.replace(size, manifest.find("</size>", size) - size,
                   std::to_string(fs::file_size(published)));
  WriteFile(root / "package" / "manifest.xml", manifest);
}

// A re-install whose new file does not match the manifest's digest keeps the installed file byte
// for byte: the extracted file is checked before it may replace anything.
TEST_P(SetupEngineModes, FileThatFailsVerificationNeverReplacesTheInstalledOne) {
  Publish({{"a.bin", "new version\n"}, {"b.bin", "other file\n"}});
  std::string manifest = ManifestText();
  const std::string published = Md5::Of("new version\n");
  const std::string expected = Md5::Of("the version the manifest names\n");
  manifest.replace(manifest.find(published), published.size(), expected);
  ServeManifest(manifest);
  const std::string installed = test::MakeContent(5000, 60);
  WriteFile(install_ / "a.bin", installed);

  const std::string out = RunWithPath();
  EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{7, "<null>"}})) << out;
  EXPECT_EQ(ReadFile(install_ / "a.bin"), installed);
  EXPECT_TRUE(Contains(
      out, "#### file " + EngineText("a.bin") + " MD5 error " + published + " - " + expected))
      << out;
  EXPECT_EQ(out.find("extract_7z failed"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(install_ / "a.bin.tmp"));
  ExpectInstalled("b.bin");
  EXPECT_EQ(engine_->verified_bytes(), engine_->items()[1].size);
}

// An archive whose later entry cannot be extracted (a method this decoder lacks, a name the file
// system refuses) changes nothing that was installed, not even by its earlier entries; the file
// gets the lines of a failed extraction, with the reason (the method named).
TEST_P(SetupEngineModes, ArchiveThatFailsPartWayChangesNothingInstalled) {
  const fs::path src = dir_.path() / "src";
  WriteFile(src / "aaa.txt", "new side file\n");
  WriteFile(src / "x.bin.tmp", test::MakeContent(40000, 61));
  WriteFile(src / "zzz.txt", "long name\n");
  const std::string longName(300, 'n');
  const struct {
    const char* name;
    std::vector<fs::path> inputs;  // added after the good first entry
    std::vector<std::string> switches;
    std::vector<std::string> rename;  // 7zz rn arguments afterwards, when given
    std::string reason;
  } cases[] = {
      {"ARM64 filter",
       {src / "x.bin.tmp"},
       {"-m0=ARM64", "-m1=LZMA2"},
       {},
       "method ARM64 cannot be decoded"},
      {"name too long",
       {src / "x.bin.tmp", src / "zzz.txt"},
       {},
       {"zzz.txt", longName},
       longName},  // the refused name; the system's error text differs between systems
  };
  Publish({{"x.bin", "new version\n"}});
  const std::string manifest = ManifestText();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_reported.codes.clear();
    const fs::path archive = dir_.path() / (std::string(c.name) + ".7z");
    ASSERT_EQ(test::Make7z(archive, {src / "aaa.txt"}, {"-m0=LZMA2"}), 0);
    ASSERT_EQ(test::Make7z(archive, c.inputs, c.switches), 0);
    if (!c.rename.empty()) {
      std::vector<std::string> argv = {"7zz", "rn", "-bd", "-y", archive.string()};
      argv.insert(argv.end(), c.rename.begin(), c.rename.end());
      ASSERT_EQ(test::ChildProcess::Run(argv), 0);
    }
    ServeArchive(Env().root, "x.bin", archive, manifest);
    fs::remove_all(install_);
    WriteFile(install_ / "aaa.txt", "installed side file\n");
    WriteFile(install_ / "x.bin", "installed version\n");

    engine_ = std::make_unique<SetupEngine>();
    engine_->SetTimingsSink(&RecordTimings);
    const std::string out = RunWithPath();
    EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{7, "<null>"}})) << out;
    EXPECT_EQ(ReadFile(install_ / "aaa.txt"), "installed side file\n");
    EXPECT_EQ(ReadFile(install_ / "x.bin"), "installed version\n");
    EXPECT_FALSE(fs::exists(install_ / "x.bin.tmp"));
    EXPECT_TRUE(Contains(out, "#### file " + EngineText("x.bin") + " extract_7z failed")) << out;
    const std::size_t reason = out.find("decompress 7z reason: ");
    ASSERT_NE(reason, std::string::npos) << out;
    EXPECT_NE(out.substr(reason, out.find('\n', reason) - reason).find(c.reason), std::string::npos)
        << out;
    EXPECT_FALSE(fs::exists(install_ / "temp" / ".unpack"));
  }
}

// The pipelined mode keeps the bytes of downloaded but unwritten archives within the bound once
// the install path is known; an archive larger than the bound still gets through alone.
TEST_F(SetupEngineTest, PipelinedModeKeepsHeldBytesWithinTheBound) {
  pipelineWorkers_ = 1;
  std::map<std::string, std::string> files;
  for (int i = 0; i < 8; ++i) {
    files["f" + std::to_string(i) + ".bin"] = test::MakeContent(150000 + 1000 * i, 50 + i);
  }
  Publish(files, 4);
  ServeBuiltManifest();
  std::int64_t largest = 0;
  for (const auto& [path, content] : files) {
    largest = std::max<std::int64_t>(
        largest, static_cast<std::int64_t>(fs::file_size(Env().root / "package" / "files" / path)));
  }
  for (const std::int64_t bound : {std::int64_t{1}, std::int64_t{2} * largest}) {
    g_reported.codes.clear();
    // A fresh folder each time: files installed by the round before would be current, and none
    // would be downloaded.
    fs::remove_all(install_);
    engine_ = std::make_unique<SetupEngine>();
    engine_->SetTimingsSink(&RecordTimings);
    engine_->set_held_limit(bound);
    const std::string out = RunWithPath();
    EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{1, "<null>"}})) << out;
    for (const auto& [path, content] : files) ExpectInstalled(path);
    EXPECT_GT(engine_->peak_held_bytes(), 0) << bound;
    EXPECT_LE(engine_->peak_held_bytes(), std::max(bound, largest)) << bound;
    EXPECT_EQ(engine_->held_bytes(), 0) << bound;
  }
}

// A package that would not fit the process's address-space budget in the sequential order (more
// than half of it) is installed pipelined with one worker and one line, its held bytes bounded;
// one that fits, or no budget at all, keeps the sequential order; a configured pipelined mode is
// kept as it is.
TEST_F(SetupEngineTest, PackageOverHalfTheMemoryBudgetIsInstalledPipelined) {
  std::map<std::string, std::string> files;
  for (int i = 0; i < 6; ++i) {
    files["part" + std::to_string(i) + ".bin"] = test::MakeContent(120000 + 1000 * i, 70 + i);
  }
  const std::string kLine = "engine: package of ";
  struct Case {
    const char* name;
    int configuredWorkers;
    std::uint64_t (*budget)(std::uint64_t total);  // 0: no budget
    int expectedWorkers;
  };
  const Case cases[] = {
      {"no budget", 0, [](std::uint64_t) -> std::uint64_t { return 0; }, 0},
      {"exactly twice the package", 0, [](std::uint64_t total) { return 2 * total; }, 0},
      {"one byte short", 0, [](std::uint64_t total) { return 2 * total - 1; }, 1},
      {"a tenth of the package", 0, [](std::uint64_t total) { return total / 10; }, 1},
      {"configured pipelined mode", 3, [](std::uint64_t total) { return 2 * total - 1; }, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pipelineWorkers_ = c.configuredWorkers;
    Publish(files, 4);
    ServeBuiltManifest();
    std::int64_t total = 0;
    std::int64_t largest = 0;
    for (const auto& [path, content] : files) {
      const auto size =
          static_cast<std::int64_t>(fs::file_size(Env().root / "package" / "files" / path));
      total += size;
      largest = std::max(largest, size);
    }
    g_reported.codes.clear();
    fs::remove_all(install_);
    engine_ = std::make_unique<SetupEngine>();
    engine_->SetTimingsSink(&RecordTimings);
    const std::int64_t heldLimit = 1;  // each archive alone: the bound is the largest one
    engine_->set_held_limit(heldLimit);
    const std::uint64_t budget = c.budget(static_cast<std::uint64_t>(total));
    engine_->set_memory_budget(budget);
    const std::string out = RunWithPath();

    EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{1, "<null>"}})) << out;
    for (const auto& [path, content] : files) ExpectInstalled(path);
    EXPECT_EQ(engine_->pipeline_workers(), c.expectedWorkers);
    const bool switched = c.configuredWorkers == 0 && c.expectedWorkers > 0;
    EXPECT_EQ(Contains(out, kLine + std::to_string(total) +
                                " bytes exceeds half the address-space budget of " +
                                std::to_string(budget) + " bytes: installing it pipelined"),
              switched)
        << out;
    if (!switched) {
      EXPECT_EQ(out.find(kLine), std::string::npos) << out;
    }
    if (c.expectedWorkers > 0) {
      EXPECT_GT(engine_->peak_held_bytes(), 0);
      EXPECT_LE(engine_->peak_held_bytes(), std::max(heldLimit, largest));
    } else {
      // The sequential order held the whole package at once, outside the pipelined bound.
      EXPECT_EQ(engine_->peak_held_bytes(), 0);
    }
  }
}

// With the last archive held back by the server, the others are extracted and verified while it
// has not been sent; released, it is installed too.
TEST_F(SetupEngineTest, PipelinedModeInstallsWhileTheLastArchiveIsHeldBack) {
  pipelineWorkers_ = 2;
  Publish({{"a.bin", test::MakeContent(60000, 60)},
           {"b.bin", test::MakeContent(60000, 61)},
           {"z.bin", test::MakeContent(60000, 62)}});
  ServeBuiltManifest();
  ASSERT_TRUE(Env().server->SetFaults("{\"/package/files/z.bin\": {\"stall_after\": 1000}}"));
  std::int64_t first = 0;
  std::int64_t last = 0;
  for (const std::string name : {"a.bin", "b.bin", "z.bin"}) {
    const std::int64_t size =
        static_cast<std::int64_t>(fs::file_size(Env().root / "package" / "files" / name));
    (name == "z.bin" ? last : first) += size;
  }

  engine_->SetInstallPath(NativePath::ToText(install_).c_str());
  test::StdoutCapture capture;
  std::thread worker([&] { engine_->Run(&RecordCode, nullptr); });
  // Waits for the first two files to be verified (bounded, so a fault cannot hang the test).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (engine_->verified_bytes() < first && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(engine_->verified_bytes(), first);
  EXPECT_EQ(engine_->downloader().downloaded(), first);
  EXPECT_TRUE(Codes().empty());
  EXPECT_FALSE(fs::exists(install_ / "z.bin"));
  ExpectInstalled("a.bin");
  ExpectInstalled("b.bin");

  ASSERT_TRUE(Env().server->SetFaults("{}"));  // releases the held-back answer
  worker.join();
  const std::string out = capture.Finish();
  EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{1, "<null>"}})) << out;
  ExpectInstalled("z.bin");
  EXPECT_EQ(engine_->verified_bytes(), first + last);
}

// Everything under the install folder but the staging folder: relative path -> content.
std::map<std::string, std::string> InstalledTree(const fs::path& install) {
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(install); it != fs::end(it); ++it) {
    const std::string relative = fs::relative(it->path(), install).generic_string();
    if (relative == "temp") {
      it.disable_recursion_pending();
      continue;
    }
    tree[relative] = it->is_directory() ? "<folder>" : ReadFile(it->path());
  }
  return tree;
}

// Two archives whose entries reach the same path (an entry besides the final file in both, or one
// archive's entry at the other's final file or its extracted name) end in the pipelined mode as in
// the sequential order: the later archive in manifest order wins, and every file is verified as it
// was there. The earlier archive is held back until the later one has been processed or waits for
// its turn, so the later one would otherwise go first: its download by the server (the later one
// is listed first), or the start of its installation (the later one is downloaded only then).
TEST_F(SetupEngineTest, PipelinedModeKeepsManifestOrderForPathsReachedFromTwoArchives) {
  using Entries = std::map<std::string, std::string>;
  const struct {
    const char* name;
    Entries earlier;  // entries of a.bin's archive besides a.bin.tmp
    Entries later;    // entries of b.bin's archive besides b.bin.tmp
  } cases[] = {
      {"same extra entry", {{"shared.txt", "from a\n"}}, {{"shared.txt", "from b\n"}}},
      {"earlier names the later's file", {{"b.bin", "a's b\n"}}, {}},
      {"later names the earlier's file", {}, {{"a.bin", "b's a\n"}}},
      {"later names the earlier's extracted name", {}, {{"a.bin.tmp", "b's a.bin.tmp\n"}}},
      {"folder of the earlier holds a file of the later",
       {{"sub/one.txt", "a's one\n"}},
       {{"sub/one.txt", "b's one\n"}, {"sub/two.txt", "b's two\n"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Env().server->Reset());
    fs::remove_all(Env().root);
    std::string manifest = "<packagemanifest>";
    for (const std::string name : {"a.bin", "b.bin"}) {
      const fs::path folder = dir_.path() / "race" / name;
      fs::remove_all(folder);
      const std::string content = name + " installed\n";
      WriteFile(folder / (name + ".tmp"), content);
      std::vector<fs::path> inputs = {folder / (name + ".tmp")};
      for (const auto& [entry, text] : name == "a.bin" ? c.earlier : c.later) {
        WriteFile(folder / entry, text);
        const fs::path top = folder / fs::path(entry).begin()->string();
        if (std::find(inputs.begin(), inputs.end(), top) == inputs.end()) inputs.push_back(top);
      }
      const fs::path archive = Env().root / "package" / "files" / name;
      fs::create_directories(archive.parent_path());
      const fs::path made = dir_.path() / "race" / (name + ".7z");
      fs::remove(made);
      ASSERT_EQ(test::Make7z(made, inputs, {}), 0);
      fs::copy_file(made, archive);
      manifest += "<file><dir/><name>" + name + "</name><md5>" + Md5::Of(content) + "</md5><url>" +
                  Env().server->https_url("/package/files/") + "</url><size>" +
                  std::to_string(fs::file_size(archive)) + "</size></file>";
    }
    ServeManifest(manifest + "</packagemanifest>");

    // The sequential order first: what the pipelined mode must give.
    pipelineWorkers_ = 0;
    fs::remove_all(install_);
    g_reported.codes.clear();
    engine_ = std::make_unique<SetupEngine>();
    engine_->SetTimingsSink(&RecordTimings);
    const std::string sequentialOut = RunWithPath();
    const auto sequentialCodes = Codes();
    const auto sequentialTree = InstalledTree(install_);
    const std::int64_t sequentialVerified = engine_->verified_bytes();
    ASSERT_EQ(sequentialCodes.size(), 1u) << sequentialOut;

    pipelineWorkers_ = 2;
    ServeModeConfig();
    for (const bool holdDownload : {true, false}) {
      SCOPED_TRACE(holdDownload ? "download held back" : "installation held back");
      fs::remove_all(install_);
      g_reported.codes.clear();
      engine_ = std::make_unique<SetupEngine>();
      engine_->SetTimingsSink(&RecordTimings);
      std::mutex mutex;
      std::condition_variable changed;
      bool laterSettled = false;
      const auto settled = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        // Bounded, so a fault cannot hang the test; the event comes long before.
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return laterSettled; });
      };
      engine_->set_pipeline_observer([&](std::size_t file, SetupEngine::PipelineEvent event) {
        if (file == 1) {
          std::lock_guard<std::mutex> lock(mutex);
          laterSettled = true;
          changed.notify_all();
        } else if (!holdDownload && event == SetupEngine::PipelineEvent::kStarting) {
          EXPECT_TRUE(Env().server->SetFaults("{}"));  // releases the later archive
          EXPECT_TRUE(settled());
        }
      });
      ASSERT_TRUE(Env().server->SetFaults(std::string("{\"/package/files/") +
                                          (holdDownload ? "a" : "b") +
                                          ".bin\": {\"stall_after\": 10}}"));
      engine_->SetInstallPath(NativePath::ToText(install_).c_str());
      test::StdoutCapture capture;
      std::thread worker([&] { engine_->Run(&RecordCode, nullptr); });
      if (holdDownload) {
        EXPECT_TRUE(settled());
        EXPECT_TRUE(Env().server->SetFaults("{}"));  // releases the earlier archive
      }
      worker.join();
      const std::string out = capture.Finish();

      EXPECT_EQ(Codes(), sequentialCodes) << out;
      EXPECT_EQ(InstalledTree(install_), sequentialTree) << out;
      EXPECT_EQ(engine_->verified_bytes(), sequentialVerified) << out;
    }
  }
}

// An earlier archive whose download the server holds back, and a later one that is ready: the
// later one is installed first when the earlier one cannot reach its paths (whatever an archive
// holds lands in its own folder, so a later archive outside that folder cannot meet it), and waits
// for its turn otherwise, also when the earlier archive holds more than its file and names the
// later one's paths. Either way everything ends as in the sequential order.
TEST_F(SetupEngineTest, PipelinedModeInstallsALaterArchiveBeforeAnEarlierOneOutsideItsFolder) {
  using Entries = std::map<std::string, std::string>;
  struct Archive {
    std::string dir;  // as the manifest gives it
    std::string name;
    Entries extra;  // entries besides <name>.tmp
  };
  const struct {
    const char* name;
    Archive earlier;
    Archive later;
    bool laterFirst;
  } cases[] = {
      {"later in another folder", {"a/", "x.bin", {}}, {"b/", "y.bin", {}}, true},
      {"earlier holds more than its file, in its own folder",
       {"a/", "x.bin", {{"extra.txt", "x's extra\n"}, {"sub/deep.txt", "x's deep\n"}}},
       {"b/", "y.bin", {}},
       true},
      {"earlier at the top holds more and names the later's file",
       {"", "x.bin", {{"b/y.bin", "x's y\n"}}},
       {"b/", "y.bin", {}},
       false},
      {"earlier in the later's folder names the later's file",
       {"b/", "x.bin", {{"y.bin", "x's y\n"}}},
       {"b/", "y.bin", {}},
       false},
      {"later's folder below the earlier's",
       {"a/", "x.bin", {{"sub/z.txt", "x's z\n"}}},
       {"a/sub/", "y.bin", {{"z.txt", "y's z\n"}}},
       false},
      {"later's folder above the earlier's, naming the earlier's file",
       {"a/sub/", "x.bin", {}},
       {"", "y.bin", {{"a/sub/x.bin", "y's x\n"}}},
       false},
      {"later names the earlier's staged archive",
       {"a/", "x.bin", {}},
       {"temp/a/", "y.bin", {{"x.bin", "y's x\n"}}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Env().server->Reset());
    fs::remove_all(Env().root);
    std::string manifest = "<packagemanifest>";
    for (const Archive* archive : {&c.earlier, &c.later}) {
      const fs::path folder = dir_.path() / "early" / archive->name;
      fs::remove_all(folder);
      const std::string content = archive->name + " installed\n";
      WriteFile(folder / (archive->name + ".tmp"), content);
      std::vector<fs::path> inputs = {folder / (archive->name + ".tmp")};
      for (const auto& [entry, text] : archive->extra) {
        WriteFile(folder / entry, text);
        const fs::path top = folder / fs::path(entry).begin()->string();
        if (std::find(inputs.begin(), inputs.end(), top) == inputs.end()) inputs.push_back(top);
      }
      const fs::path published = Env().root / "package" / "files" / (archive->dir + archive->name);
      fs::create_directories(published.parent_path());
      const fs::path made = dir_.path() / "early" / (archive->name + ".7z");
      fs::remove(made);
      ASSERT_EQ(test::Make7z(made, inputs, {}), 0);
      fs::copy_file(made, published);
      manifest += "<file><dir>" + archive->dir + "</dir><name>" + archive->name + "</name><md5>" +
                  Md5::Of(content) + "</md5><url>" +
                  Env().server->https_url("/package/files/" + archive->dir) + "</url><size>" +
                  std::to_string(fs::file_size(published)) + "</size></file>";
    }
    ServeManifest(manifest + "</packagemanifest>");

    // The sequential order first: what the pipelined mode must give.
    pipelineWorkers_ = 0;
    fs::remove_all(install_);
    g_reported.codes.clear();
    engine_ = std::make_unique<SetupEngine>();
    engine_->SetTimingsSink(&RecordTimings);
    const std::string sequentialOut = RunWithPath();
    const auto sequentialCodes = Codes();
    const auto sequentialTree = InstalledTree(install_);
    const std::int64_t sequentialVerified = engine_->verified_bytes();
    ASSERT_EQ(sequentialCodes, (std::vector<std::pair<int, std::string>>{{1, "<null>"}}))
        << sequentialOut;

    pipelineWorkers_ = 2;
    ServeModeConfig();
    fs::remove_all(install_);
    g_reported.codes.clear();
    engine_ = std::make_unique<SetupEngine>();
    engine_->SetTimingsSink(&RecordTimings);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<SetupEngine::PipelineEvent> laterEvents;  // while the earlier one is held back
    bool released = false;
    const auto laterSettled = [&] {
      for (const SetupEngine::PipelineEvent event : laterEvents) {
        if (event != SetupEngine::PipelineEvent::kStarting) return true;
      }
      return false;
    };
    engine_->set_pipeline_observer([&](std::size_t file, SetupEngine::PipelineEvent event) {
      std::lock_guard<std::mutex> lock(mutex);
      if (file != 1 || released) return;
      laterEvents.push_back(event);
      changed.notify_all();
    });
    ASSERT_TRUE(Env().server->SetFaults("{\"/package/files/" + c.earlier.dir + c.earlier.name +
                                        "\": {\"stall_after\": 10}}"));
    engine_->SetInstallPath(NativePath::ToText(install_).c_str());
    test::StdoutCapture capture;
    std::thread worker([&] { engine_->Run(&RecordCode, nullptr); });
    {
      std::unique_lock<std::mutex> lock(mutex);
      // Bounded, so a fault cannot hang the test; the event comes long before.
      EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), laterSettled));
      released = true;
    }
    EXPECT_TRUE(Env().server->SetFaults("{}"));  // releases the earlier archive
    worker.join();
    const std::string out = capture.Finish();

    const std::vector<SetupEngine::PipelineEvent> laterFirst = {
        SetupEngine::PipelineEvent::kStarting, SetupEngine::PipelineEvent::kProcessed};
    const std::vector<SetupEngine::PipelineEvent> laterWaits = {
        SetupEngine::PipelineEvent::kWaitingForTurn};
    EXPECT_EQ(laterEvents, c.laterFirst ? laterFirst : laterWaits) << out;
    EXPECT_EQ(Codes(), sequentialCodes) << out;
    EXPECT_EQ(InstalledTree(install_), sequentialTree) << out;
    EXPECT_EQ(engine_->verified_bytes(), sequentialVerified) << out;
  }
}

TEST_F(SetupEngineTest, DownloadConfigurationReachesTheDownloader) {
  Publish({{"a.bin", test::MakeContent(1000, 12)}});
  ServeBuiltManifest();
  const fs::path config = Env().root / "data" / "setupconfig" / "setupdownload.config";
  std::ifstream nestedFile(std::string(TELVANE_SOURCE_DIR) +
                           "/tests/platform/fixtures/json/nested-arrays-1000.json");
  const std::string nested((std::istreambuf_iterator<char>(nestedFile)),
                           std::istreambuf_iterator<char>());
  ASSERT_FALSE(nested.empty());
  const struct {
    const char* body;  // null: no configuration on the server
    int limit;
    bool chunked;
  } cases[] = {
      {nullptr, 1, false},
      {"{\"downloadthreadcount\": 3, \"enablechunkdownload\": true}", 3, true},
      {"{\"downloadthreadcount\": \"4\", \"enablechunkdownload\": true}", 1, false},
      {"{\"downloadthreadcount\": 2, \"enablechunkdownload\": \"false\"}", 2, true},
      {"{\"downloadthreadcount\": -1}", -1, false},
      {"{\"enablechunkdownload\": true}", 1, true},
      {"garbage", 1, false},
      {nested.c_str(), 1, false},
  };
  for (const auto& c : cases) {
    fs::remove(config);
    if (c.body != nullptr) WriteFile(config, c.body);
    g_reported.codes.clear();
    engine_ = std::make_unique<SetupEngine>();
    engine_->SetTimingsSink(&RecordTimings);
    RunWithPath();
    const char* name = c.body != nullptr ? c.body : "(none)";
    EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{1, "<null>"}})) << name;
    EXPECT_EQ(engine_->thread_limit(), c.limit) << name;
    EXPECT_EQ(engine_->chunked(), c.chunked) << name;
  }
}

TEST_F(SetupEngineTest, ChunkedDownloadOfALargeArchive) {
  // Stored (not compressed) so the archive exceeds one 16 MiB range.
  Publish({{"big.pak", test::MakeContent(17 * 1024 * 1024 + 5, 13)}, {"small.txt", "small"}}, 2,
          true, "copy");
  ServeBuiltManifest();
  const std::string out = RunWithPath();
  EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{1, "<null>"}}));
  ExpectInstalled("big.pak");
  ExpectInstalled("small.txt");
  std::size_t ranges = 0;
  for (const auto& request : Env().server->RequestsFor("/package/files/big.pak")) {
    if (!request.range.empty()) ++ranges;
  }
  EXPECT_EQ(ranges, 2u);
}

TEST_P(SetupEngineModes, NameWithSubFoldersAndBaseUrlWithoutSlash) {
  Publish({{"x.txt", "the x file\n"}, {"prey.txt", "the prefixed file\n"}});
  // Name "sub/x.txt" in the top directory: downloaded from <base>x.txt, installed in sub/.
  std::string manifest =
      ReplaceOnce(ManifestText(), "<name>x.txt</name>", "<name>sub/x.txt</name>");
  // Name "y.txt" with a base URL ending in ".../pre": joined as it is, ".../prey.txt". That
  // archive holds "prey.txt.tmp", not "y.txt.tmp", so y.txt is not installed.
  const std::string base = Env().server->https_url("/package/files/");
  const std::size_t name = manifest.find("<name>prey.txt</name>");
  ASSERT_NE(name, std::string::npos) << manifest;
  manifest.replace(name, 21, "<name>y.txt</name>");
  const std::size_t url = manifest.find("<url>" + base + "</url>", name);
  ASSERT_NE(url, std::string::npos) << manifest;
  manifest.replace(url, base.size() + 11, "<url>" + base + "pre</url>");
  ServeManifest(manifest);

  const std::string out = RunWithPath();
  EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{7, "<null>"}})) << out;
  EXPECT_EQ(ReadFile(install_ / "sub" / "x.txt"), "the x file\n");
  EXPECT_FALSE(fs::exists(install_ / "sub" / "x.txt.tmp"));
  EXPECT_EQ(Env().server->RequestsFor("/package/files/prey.txt").size(), 1u);
  EXPECT_EQ(ReadFile(install_ / "prey.txt.tmp"), "the prefixed file\n");
  EXPECT_TRUE(Contains(out, "#### file " + EngineText("y.txt") + " extract_7z failed"));
  EXPECT_TRUE(Contains(out, "#### file " + EngineText("y.txt") + " not fond"));
}

TEST_P(SetupEngineModes, DirectoryThatCannotBeCreatedEndsWithCodeEight) {
  Publish({{"bin/x.dll", "x"}});
  ServeBuiltManifest();
  WriteFile(install_ / "bin", "a file where the folder goes");
  const std::string out = RunWithPath();
  EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{8, EngineText("bin/")}})) << out;
  EXPECT_EQ(g_reported.timings, 0);
  EXPECT_EQ(ReadFile(install_ / "bin"), "a file where the folder goes");
}

// A folder named in the system's narrow charset (on Windows the ANSI code page, where a user's
// folder name is not UTF-8) is written, extracted into and verified like any other.
TEST_F(SetupEngineTest, InstallFolderNamedInTheSystemCharset) {
  Publish({{"a.bin", test::MakeContent(3000, 40)}, {"sub/b.bin", test::MakeContent(2000, 41)}});
  ServeBuiltManifest();
  const std::string folder =
      Utf8ToAnsi(NativePath::ToText(dir_.path()) + NativePath::Separator() + "Spiele-\xc3\xa9");
  install_ = NativePath::FromText(folder);
  engine_->SetInstallPath(folder.c_str());
  test::StdoutCapture capture;
  engine_->Run(&RecordCode, nullptr);
  const std::string out = capture.Finish();
  EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{1, "<null>"}})) << out;
  ExpectInstalled("a.bin");
  ExpectInstalled("sub/b.bin");
}

TEST_F(SetupEngineTest, PathSetBeforeRunIsKept) {
  // The window hands the path over before the worker starts (silent install): Run's own
  // candidate must not replace it, and a trailing separator is not doubled.
  Publish({{"a.txt", "a"}});
  ServeBuiltManifest();
  const fs::path other = dir_.path() / "other";
  engine_->SetInstallPath(EngineText("").c_str());
  test::StdoutCapture capture;
  engine_->Run(&RecordCode, other.string().c_str());
  const std::string out = capture.Finish();
  EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{1, "<null>"}})) << out;
  ExpectInstalled("a.txt");
  EXPECT_FALSE(fs::exists(other));
  EXPECT_TRUE(Contains(out, "begin write file " + Staged("a.txt")));
  EXPECT_EQ(out.find("//"), out.find("https://") + 6);  // the URL's own only
}

TEST_F(SetupEngineTest, PackageOverTwoGibibytesKeepsThe32BitFiguresInScale) {
  // Three files of 800 MiB that the server does not have: the total exceeds 2^31 - 1 bytes.
  const std::int64_t size = 800LL << 20;
  std::string manifest = "<packagemanifest>";
  for (int i = 0; i < 3; ++i) {
    manifest += "<file><dir/><name>big" + std::to_string(i) + ".pak</name><md5>0</md5><url>" +
                Env().server->https_url("/package/files/") + "</url><size>" + std::to_string(size) +
                "</size></file>";
  }
  ServeManifest(manifest + "</packagemanifest>");
  WriteFile(Env().root / "data" / "setupconfig" / "setupdownload.config",
            "{\"downloadthreadcount\": 1}");
  const std::string out = RunWithPath();
  EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{7, "<null>"}})) << out;
  EXPECT_EQ(engine_->total_bytes(), 3 * size);
  EXPECT_EQ(engine_->GetTotalUnits(), 3 * size / 1024);
  EXPECT_EQ(engine_->GetDoneUnits(), 0);
}

TEST_F(SetupEngineTest, DownloadToFileSavesTheAnswerAndAlwaysReturnsZero) {
  WriteFile(Env().root / "images" / "icon.ico", "icon bytes");
  const fs::path saved = dir_.path() / "saved.ico";
  EXPECT_EQ(
      engine_->DownloadToFile(Env().server->https_url("/images/icon.ico"), saved.string(), 1000),
      0);
  EXPECT_EQ(ReadFile(saved), "icon bytes");
  // A missing file: the result is still 0; the caller looks at the file.
  EXPECT_EQ(engine_->DownloadToFile(Env().server->https_url("/images/none.ico"),
                                    (dir_.path() / "none.ico").string(), 1000),
            0);
  EXPECT_EQ(Env().server->RequestsFor("/images/none.ico").size(), 1u);
  // An answer over the given bound: one request, at most the bound in the file.
  WriteFile(Env().root / "images" / "big.ico", std::string(1001, 'i'));
  const fs::path big = dir_.path() / "big.ico";
  EXPECT_EQ(engine_->DownloadToFile(Env().server->https_url("/images/big.ico"), big.string(), 1000),
            0);
  EXPECT_EQ(Env().server->RequestsFor("/images/big.ico").size(), 1u);
  EXPECT_LE(fs::file_size(big), 1000u);
}

// Signed packages: the engine uses a manifest and configuration only with a signature document
// that one of its keys verifies over exactly the bytes it downloaded, that is in its validity
// window and not below the installed version; each file must then match its SHA-256 too.
class SetupEngineSigned : public SetupEngineModes {
 protected:
  void SetUp() override {
    SetupEngineModes::SetUp();
    fileSha256_ = true;
    signer_ = std::make_unique<test::TestPackageSigner>(dir_.path());
    for (const char* name : {"old", "new", "other"}) {
      keys_[name] = signer_->PublicKeyDer(test::TestPackageSigner::KeyFile(name));
      ASSERT_FALSE(keys_[name].empty()) << "openssl could not read the fixture key " << name;
    }
    now_ = static_cast<std::int64_t>(std::time(nullptr));
  }

  fs::path ConfigFile() const {
    return Env().root / "data" / "setupconfig" / "setupdownload.config";
  }
  fs::path SignatureFile() const { return Env().root / "package" / "manifest.xml.sig"; }

  // What a publisher signs for the manifest and configuration as they are served now.
  PackageSignature::Fields ServedFields(std::uint64_t version = 5) const {
    PackageSignature::Fields fields;
    fields.version = version;
    fields.issued = now_ - 60;
    fields.expires = now_ + 24 * 3600;
    fields.manifestSha256 = Sha256::Of(ReadFile(Env().root / "package" / "manifest.xml"));
    fields.configSha256 = Sha256::Of(ReadFile(ConfigFile()));
    return fields;
  }

  void ServeSignature(const PackageSignature::Fields& fields, const std::string& key = "old") {
    const std::string document = signer_->Document(fields, test::TestPackageSigner::KeyFile(key));
    ASSERT_FALSE(document.empty()) << "openssl could not sign";
    WriteFile(SignatureFile(), document);
  }

  // A fresh engine with these keys and installed version, run with the path handed over.
  std::string RunSigned(const std::vector<std::string>& keys, std::uint64_t installed = 5,
                        std::int64_t installedIssued = 0) {
    g_reported.codes.clear();
    engine_ = std::make_unique<SetupEngine>();
    engine_->SetTimingsSink(&RecordTimings);
    engine_->SetPackageKeys(keys, installed, installedIssued);
    return RunWithPath();
  }

  std::unique_ptr<test::TestPackageSigner> signer_;
  std::map<std::string, std::string> keys_;
  std::int64_t now_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Modes, SetupEngineSigned, testing::Values(0, 2), ModeName);

TEST_P(SetupEngineSigned, AcceptedPackageInstallsAndGivesItsVersion) {
  Publish({{"client.exe", test::MakeContent(60000, 41)},
           {"bin/core.dll", test::MakeContent(9000, 42)}});
  ServeBuiltManifest();
  const PackageSignature::Fields fields = ServedFields(7);
  ServeSignature(fields);
  // The installed release is the same version, signed earlier: this one is a later re-signing.
  const std::string out = RunSigned({keys_["old"]}, 7, fields.issued - 3600);
  EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{1, "<null>"}})) << out;
  for (const auto& [path, content] : source_) ExpectInstalled(path);
  EXPECT_EQ(engine_->AcceptedPackageVersion(), 7u);
  EXPECT_EQ(engine_->AcceptedPackageIssued(), fields.issued);
  EXPECT_EQ(out.find("####"), std::string::npos) << out;
  // The configuration the signature covered is the one used, fetched once.
  EXPECT_EQ(engine_->thread_limit(), 4);
  EXPECT_EQ(engine_->pipeline_workers(), GetParam());
  EXPECT_EQ(Env().server->RequestsFor("/data/setupconfig/setupdownload.config").size(), 1u);
}

TEST_P(SetupEngineSigned, RefusedSignatureEndsLikeAnUnreachableManifestBeforeAnyDownload) {
  Publish({{"client.exe", test::MakeContent(20000, 43)}});
  const std::string manifest = ManifestText();
  const std::string config = ReadFile(ConfigFile());
  struct Case {
    const char* name;
    const char* reason;
    std::function<void()> serve;  // serves manifest, configuration and document
    std::int64_t installedIssued = 0;  // beside the installed version 5
  };
  auto serveAll = [&](const std::function<void(PackageSignature::Fields&)>& change,
                      const std::string& key = "old") {
    ServeManifest(manifest);
    WriteFile(ConfigFile(), config);
    PackageSignature::Fields fields = ServedFields();
    change(fields);
    ServeSignature(fields, key);
  };
  auto same = [](PackageSignature::Fields&) {};
  const std::vector<Case> cases = {
      {"manifest changed by one byte after signing", "bad signature",
       [&] {
         serveAll(same);
         std::string changed = manifest;
         changed[changed.find("<md5>") + 5] ^= 1;
         ServeManifest(changed);
       }},
      {"configuration changed after signing", "bad signature",
       [&] {
         serveAll(same);
         WriteFile(ConfigFile(), config + " ");
       }},
      {"no document", "missing",
       [&] {
         serveAll(same);
         fs::remove(SignatureFile());
       }},
      {"truncated document", "malformed",
       [&] {
         serveAll(same);
         const std::string document = ReadFile(SignatureFile());
         WriteFile(SignatureFile(), document.substr(0, document.size() - 10));
       }},
      {"signed by a key the installer does not carry", "bad signature",
       [&] { serveAll(same, "other"); }},
      {"right key over other bytes", "bad signature",
       [&] {
         serveAll([](PackageSignature::Fields& f) { f.manifestSha256 = Sha256::Of("other"); });
       }},
      {"expired", "expired",
       [&] {
         serveAll([&](PackageSignature::Fields& f) {
           f.issued = now_ - 7200;
           f.expires = now_ - 3600;
         });
       }},
      {"dated in the future", "not yet valid",
       [&] { serveAll([&](PackageSignature::Fields& f) { f.issued = now_ + 7200; }); }},
      {"version below the installed one", "rolled back",
       [&] { serveAll([](PackageSignature::Fields& f) { f.version = 4; }); }},
      {"installed version re-signed before the installed document", "rolled back",
       [&] { serveAll(same); }, now_},
      {"valid for longer than the cap", "validity too long",
       [&] {
         serveAll([&](PackageSignature::Fields& f) {
           f.expires = f.issued + PackageSignature::kMaxValidity + 1;
         });
       }},
      {"huge document", "malformed",
       [&] {
         serveAll(same);
         WriteFile(SignatureFile(), ReadFile(SignatureFile()) + std::string(1 << 20, 'x'));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(install_);
    ASSERT_TRUE(Env().server->Reset());
    c.serve();
    const std::string out = RunSigned({keys_["old"]}, 5, c.installedIssued);
    EXPECT_EQ(
        Codes(),
        (std::vector<std::pair<int, std::string>>{{6, engine_->work_dir() + "setup/manifest.xml"}}))
        << out;
    EXPECT_TRUE(Contains(out, std::string("engine: package signature refused: ") + c.reason))
        << out;
    EXPECT_EQ(engine_->AcceptedPackageVersion(), 0u);
    // Nothing was downloaded or written.
    EXPECT_TRUE(Env().server->RequestsFor("/package/files/client.exe").empty());
    EXPECT_FALSE(fs::exists(install_)) << out;
  }
}

TEST_P(SetupEngineSigned, FileWhoseMd5MatchesButNotItsSha256IsNotInstalled) {
  Publish({{"a.bin", test::MakeContent(30000, 44)}, {"lib/b.bin", test::MakeContent(30000, 45)}});
  // What a colliding file would look like: its MD5 is the manifest's, its SHA-256 is not.
  const std::string wrong = Sha256::Of("another file with the same MD5");
  const std::string right = Sha256::Of(source_.at("lib/b.bin"));
  ServeManifest(ReplaceOnce(ManifestText(), right, wrong));
  ServeSignature(ServedFields());
  WriteFile(install_ / "lib" / "b.bin", "the installed copy");

  const std::string out = RunSigned({keys_["old"]});
  EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{7, "<null>"}})) << out;
  ExpectInstalled("a.bin");
  EXPECT_EQ(ReadFile(install_ / "lib" / "b.bin"), "the installed copy");
  EXPECT_TRUE(Contains(
      out, "#### file " + EngineText("lib/b.bin") + " SHA-256 error " + right + " - " + wrong))
      << out;
  EXPECT_EQ(engine_->verified_bytes(), engine_->items()[0].size);

  // Without keys the SHA-256 plays no part: the same package installs as an unsigned one.
  const std::string unsigned_out = RunSigned({});
  EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{1, "<null>"}})) << unsigned_out;
  ExpectInstalled("lib/b.bin");
}

// A signed package binds each installed file by SHA-256 too: a re-install skips a file only when
// both digests match, so one whose MD5 matches but whose SHA-256 does not is downloaded again.
TEST_P(SetupEngineSigned, CurrentFilesMustMatchTheirSha256Too) {
  Publish({{"a.bin", test::MakeContent(30000, 47)}, {"lib/b.bin", test::MakeContent(20000, 48)}});
  ServeBuiltManifest();
  ServeSignature(ServedFields());
  std::string out = RunSigned({keys_["old"]});
  ASSERT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{1, "<null>"}})) << out;

  ASSERT_TRUE(Env().server->Reset());
  out = RunSigned({keys_["old"]});
  EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{1, "<null>"}})) << out;
  EXPECT_TRUE(Env().server->RequestsFor("/package/files/a.bin").empty());
  EXPECT_TRUE(Env().server->RequestsFor("/package/files/lib/b.bin").empty());
  EXPECT_EQ(engine_->current_files(), 2);

  const std::string wrong = Sha256::Of("another file with the same MD5");
  const std::string right = Sha256::Of(source_.at("lib/b.bin"));
  ServeManifest(ReplaceOnce(ManifestText(), right, wrong));
  ServeSignature(ServedFields());
  ASSERT_TRUE(Env().server->Reset());
  out = RunSigned({keys_["old"]});
  EXPECT_EQ(Codes(), (std::vector<std::pair<int, std::string>>{{7, "<null>"}})) << out;
  EXPECT_TRUE(Env().server->RequestsFor("/package/files/a.bin").empty());
  EXPECT_EQ(Env().server->RequestsFor("/package/files/lib/b.bin").size(), 1u);
  EXPECT_TRUE(Contains(
      out, "#### file " + EngineText("lib/b.bin") + " SHA-256 error " + right + " - " + wrong))
      << out;
  ExpectInstalled("lib/b.bin");  // the installed copy stays
}

TEST_P(SetupEngineSigned, KeyRotation) {
  Publish({{"client.exe", test::MakeContent(10000, 46)}});
  ServeBuiltManifest();
  struct Case {
    std::vector<std::string> profile;
    const char* signedWith;
    int code;
  };
  const std::vector<Case> cases = {
      {{"old"}, "old", 1},        {{"old"}, "new", 6},        {{"new"}, "old", 6},
      {{"new"}, "new", 1},        {{"old", "new"}, "old", 1}, {{"old", "new"}, "new", 1},
      {{"new", "old"}, "old", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("profile keys ") + c.profile.front() +
                 (c.profile.size() > 1 ? "+" + c.profile.back() : "") + ", signed with " +
                 c.signedWith);
    ServeSignature(ServedFields(), c.signedWith);
    std::vector<std::string> keys;
    for (const std::string& name : c.profile) keys.push_back(keys_[name]);
    fs::remove_all(install_);
    const std::string out = RunSigned(keys);
    ASSERT_EQ(Codes().size(), 1u) << out;
    EXPECT_EQ(Codes().front().first, c.code) << out;
    EXPECT_EQ(fs::exists(install_ / "client.exe"), c.code == 1);
  }
}

TEST(SetupEngineStatic, MakeDirectoryLevelsCreatesUpToTheLastSeparator) {
  test::TempDir dir;
  SetupEngine::MakeDirectoryLevels(dir / "a/b/c");
  EXPECT_TRUE(fs::is_directory(dir.path() / "a" / "b"));
  EXPECT_FALSE(fs::exists(dir.path() / "a" / "b" / "c"));
  SetupEngine::MakeDirectoryLevels(dir / "x/y/");
  EXPECT_TRUE(fs::is_directory(dir.path() / "x" / "y"));
}

}  // namespace
}  // namespace telvane
