// The installer program as users run it, against the package server on loopback: silent installs
// and their exit codes for each failure class, the window flow (headless, driven by a script) with
// the agreement, the install click, a running client, failure dialogs and closing mid-download,
// and a second instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/support/CompletionChecks.h"
#include "tests/app/support/InstallerWorld.h"
#include "tests/support/ChildProcess.h"

namespace telvane::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Exit code of a finished child (from waitpid's status), -1 when it did not exit normally.
int ExitCode(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a program to its end with its output kept; the installer's lines help when a test fails.
int RunLogged(const std::vector<std::string>& argv, std::string& output) {
  return ChildProcess::Run(argv, &output, true);
}

// Runs the driver with a script and returns its exit code; `lines` gets every "step" line.
int Drive(const std::vector<std::string>& script, std::vector<std::string>& lines,
          ChildProcess* keep = nullptr) {
  ChildProcess local;
  ChildProcess& child = keep != nullptr ? *keep : local;
  std::vector<std::string> argv = {InstallerWorld::DriverProgram()};
  argv.insert(argv.end(), script.begin(), script.end());
  if (!child.Start(argv, true)) return -1;
  std::string line;
  while (child.ReadLine(line, std::chrono::minutes(3))) {
    if (line.rfind("step ", 0) == 0 || line.rfind("driver", 0) == 0) lines.push_back(line);
  }
  return ExitCode(child.Terminate());
}

class WorldEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { InstallerWorld::Shutdown(); }
};
const auto* const kWorldEnvironment = ::testing::AddGlobalTestEnvironment(new WorldEnvironment);

class InstallerProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world().ok()) << world().error();
    box_ = world().NewSandbox();
  }
  static InstallerWorld& world() { return InstallerWorld::Get(); }
  InstallerWorld::Sandbox box_;
};

TEST_F(InstallerProgramTest, SilentInstallRunsAtOnceAndEndsWithZero) {
  std::string output;
  EXPECT_EQ(RunLogged({InstallerWorld::SetupProgram(), "-slient"}, output), 0) << output;
  EXPECT_EQ(world().CompareInstall(box_.installDir), std::vector<std::string>{}) << output;
  const std::vector<std::string> events = world().Events(3, 10000);
  EXPECT_TRUE(Contains(events, "installer_startup")) << Joined(events);
  EXPECT_TRUE(Contains(events, "installer_timings")) << Joined(events);
  EXPECT_FALSE(Contains(events, "installer_install_click")) << Joined(events);
}

// The application name comes from the program's file name; one that cannot be a folder name
// never becomes one: the files go into the chosen directory itself, and a line says so.
TEST_F(InstallerProgramTest, ApplicationNameThatIsNoFolderName) {
  const fs::path program = box_.root / "TelvaneSetup@name=..@=chan@";
  fs::copy_file(InstallerWorld::SetupProgram(), program);
  std::string output;
  EXPECT_EQ(RunLogged({program.string(), "-slient"}, output), 0) << output;
  const fs::path chosen = box_.systemRoot / "opt" / "Telvane";
  EXPECT_EQ(world().CompareInstall(chosen), std::vector<std::string>{}) << output;
  EXPECT_NE(output.find("not a usable folder name"), std::string::npos) << output;
  EXPECT_FALSE(fs::exists(box_.systemRoot / "opt" / "readme.txt"));
}

// The served download configuration for one test: the published one with `members` added,
// restored afterwards.
class ServedConfig {
 public:
  ServedConfig(const fs::path& file, const std::string& members) : file_(file) {
    std::ifstream in(file_, std::ios::binary);
    original_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::string changed = original_;
    const std::size_t close = changed.rfind('}');
    if (!members.empty() && close != std::string::npos) changed.insert(close, ", " + members);
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << changed;
  }
  ~ServedConfig() { std::ofstream(file_, std::ios::binary | std::ios::trunc) << original_; }
  const std::string& original() const { return original_; }

 private:
  fs::path file_;
  std::string original_;
};

// Package files the server was asked for since its request log was last cleared.
std::vector<std::string> PackageFileRequests(PackageServerProcess& server) {
  std::vector<std::string> paths;
  for (const auto& request : server.Requests()) {
    if (request.path.rfind("/package/files/", 0) == 0) paths.push_back(request.path);
  }
  return paths;
}

class ReinstallTest : public InstallerProgramTest, public ::testing::WithParamInterface<int> {};

// Re-installing with the builder's packages transfers only what changed, in both install orders:
// a silent re-install over the same folder asks for no package file at all, and one with a file
// changed asks for that file's archive alone. Then the window flow: the worker starts before the
// folder is chosen and looks where the registration says the client went (here a folder of the
// user's choice), so choosing that folder again transfers nothing either.
TEST_P(ReinstallTest, TransfersOnlyWhatChanged) {
  const std::string workers = GetParam() > 0 ? "\"pipelineworkers\": " + std::to_string(GetParam()) : "";
  ServedConfig config(world().WwwRoot() / "data" / "setupconfig" / "setupdownload.config", workers);
  ASSERT_NE(config.original().find("\"skipcurrentfiles\" : true"), std::string::npos)
      << config.original();
  PackageServerProcess& server = world().server();
  std::string output;
  ASSERT_EQ(RunLogged({InstallerWorld::SetupProgram(), "-slient"}, output), 0) << output;
  ASSERT_EQ(world().CompareInstall(box_.installDir), std::vector<std::string>{}) << output;
  EXPECT_EQ(PackageFileRequests(server).size(), world().files().size());

  ASSERT_TRUE(server.Reset());
  ASSERT_EQ(RunLogged({InstallerWorld::SetupProgram(), "-slient"}, output), 0) << output;
  EXPECT_EQ(world().CompareInstall(box_.installDir), std::vector<std::string>{}) << output;
  EXPECT_EQ(PackageFileRequests(server), std::vector<std::string>{}) << output;
  EXPECT_EQ(server.RequestsFor(world().ManifestPath()).size(), 1u);
  const std::string all = std::to_string(world().files().size()) + " files (";
  EXPECT_NE(output.find("engine: " + all), std::string::npos) << output;

  const std::string changed = world().files().begin()->first;
  std::ofstream(box_.installDir / changed, std::ios::binary | std::ios::trunc) << "changed";
  ASSERT_TRUE(server.Reset());
  ASSERT_EQ(RunLogged({InstallerWorld::SetupProgram(), "-slient"}, output), 0) << output;
  EXPECT_EQ(world().CompareInstall(box_.installDir), std::vector<std::string>{}) << output;
  EXPECT_EQ(PackageFileRequests(server), std::vector<std::string>{world().ArchivePath(changed)})
      << output;

  // The window: installed into a folder of the user's choice, then again into the same one.
  const std::string chosen = (box_.root / "games").string();
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first window install" : "second window install");
    ASSERT_TRUE(server.Reset());
    std::vector<std::string> lines;
    EXPECT_EQ(Drive({"click:agreeOption", "set-text:dirEdit:" + chosen, "click:installBtn"}, lines),
              0)
        << Joined(lines);
    EXPECT_EQ(world().CompareInstall(box_.root / "games" / "vorta"), std::vector<std::string>{});
    EXPECT_EQ(PackageFileRequests(server).size(), run == 0 ? world().files().size() : 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, ReinstallTest, ::testing::Values(0, 2),
                         [](const auto& param) {
                           return param.param == 0 ? std::string("SequentialOrder")
                                                   : "Pipelined" + std::to_string(param.param);
                         });

struct FailureCase {
  const char* name;
  int code;
};

class SilentFailureTest : public InstallerProgramTest,
                          public ::testing::WithParamInterface<FailureCase> {};

// Every failure class ends an unattended run with its own exit code after its event was sent, and
// never leaves a verified-looking install behind.
TEST_P(SilentFailureTest, EndsWithTheFailureCode) {
  const FailureCase& c = GetParam();
  PackageServerProcess& server = world().server();
  switch (c.code) {
    case 3:
      ASSERT_TRUE(server.SetFaults(R"({")" + world().ManifestPath() +
                                   R"(": {"status": 200, "body": "<not xml"}})"));
      break;
    case 6:
      ASSERT_TRUE(server.SetFaults(R"({")" + world().ManifestPath() + R"(": {"status": 404}})"));
      break;
    case 7:
      ASSERT_TRUE(server.SetFaults(R"({")" + world().ArchivePath("data/big.bin") +
                                   R"(": {"status": 200, "body": "not an archive"}})"));
      break;
    case 8: {
      // Program Files cannot hold folders: the install directory cannot be made.
      fs::create_directories(box_.systemRoot);
      std::ofstream(box_.systemRoot / "opt") << "a file in the way";
      break;
    }
  }
  std::string output;
  EXPECT_EQ(RunLogged({InstallerWorld::SetupProgram(), "-slientrun"}, output), c.code) << output;
  bool reported = false;
  for (const std::string& record : world().Records(2, 10000)) {
    if (record.find("install failed err:" + std::to_string(c.code)) != std::string::npos) {
      reported = true;
    }
  }
  EXPECT_TRUE(reported) << Joined(world().Records());

  // Nothing is registered, asked for, reported or started after a failed install.
  EXPECT_EQ(RegistryText(RegistryRoot::ClassesRoot, "vorta", "AppName"), std::nullopt);
  EXPECT_EQ(
      RegistryText(RegistryRoot::LocalMachine, "SOFTWARE\\Telvane\\Apps\\vorta", "DisplayName"),
      std::nullopt);
  EXPECT_EQ(FilesUnder(box_.desktop), std::set<std::string>{});
  EXPECT_EQ(FilesUnder(box_.applications), std::set<std::string>{});
  EXPECT_FALSE(fs::exists(box_.installDir / "telvane.app"));
  EXPECT_TRUE(world().server().RequestsFor("/api/app/info").empty());
  EXPECT_TRUE(world().server().RequestsFor("/api/app/report").empty());
  EXPECT_FALSE(Contains(world().Events(), "installer_complete"));
  // The installer has ended: a client it started would have been started before that.
  EXPECT_FALSE(fs::exists(box_.clientRecord));
}

INSTANTIATE_TEST_SUITE_P(Codes, SilentFailureTest,
                         ::testing::Values(FailureCase{"ManifestInvalid", 3},
                                           FailureCase{"ManifestNotFetched", 6},
                                           FailureCase{"PackageNotVerified", 7},
                                           FailureCase{"DirectoryNotCreated", 8}),
                         [](const auto& param) { return std::string(param.param.name); });

// The window flow to its end: once the install is complete the client starts from the install
// directory and the installer ends with 0 on its own.
TEST_F(InstallerProgramTest, AgreeInstallFinishStartsTheClient) {
  std::vector<std::string> lines;
  const int code =
      Drive({"page:0", "selected:agreeOption:0", "enabled:installBtn:0", "click:agreeOption",
             "enabled:installBtn:1", "click:installBtn", "page:1", "visible:1"},
            lines);
  EXPECT_EQ(code, 0) << Joined(lines);
  ASSERT_EQ(lines.size(), 8u) << Joined(lines);
  EXPECT_EQ(world().CompareInstall(box_.installDir), std::vector<std::string>{});
  EXPECT_TRUE(WaitForFile(box_.clientRecord, 30000));
  EXPECT_EQ(ReadFileText(box_.clientRecord),
            std::optional<std::string>(fs::canonical(box_.installDir).string() + "\n"));
  const std::vector<std::string> events = world().Events(4, 10000);
  EXPECT_TRUE(Contains(events, "installer_startup")) << Joined(events);
  EXPECT_TRUE(Contains(events, "installer_install_click")) << Joined(events);
  EXPECT_TRUE(Contains(events, "installer_complete")) << Joined(events);
}

// A relative folder in the directory box is taken against the installer's start folder: the
// files go there, the client starts from there, and the registry and the launchers hold the
// absolute paths.
TEST_F(InstallerProgramTest, RelativeFolderIsTakenAgainstTheStartFolder) {
  const fs::path start = box_.root / "start";
  fs::create_directories(start / "rel");
  const fs::path testFolder = fs::current_path();
  fs::current_path(start);  // the installer started below inherits it
  std::vector<std::string> lines;
  const int code =
      Drive({"click:agreeOption", "set-text:dirEdit:rel/games", "click:installBtn"}, lines);
  fs::current_path(testFolder);
  EXPECT_EQ(code, 0) << Joined(lines);

  const fs::path installDir = start / "rel" / "games" / "vorta";
  const std::string dir = installDir.string() + "/";
  const std::string client = dir + "TelvaneClient";
  EXPECT_EQ(world().CompareInstall(installDir), std::vector<std::string>{});
  ASSERT_TRUE(WaitForFile(box_.clientRecord, 30000));
  EXPECT_EQ(ReadFileText(box_.clientRecord),
            std::optional<std::string>(fs::canonical(installDir).string() + "\n"));
  const std::string key = "SOFTWARE\\Telvane\\Apps\\vorta";
  EXPECT_EQ(RegistryText(RegistryRoot::LocalMachine, key, "InstallLocation"),
            std::optional<std::string>(dir));
  EXPECT_EQ(RegistryText(RegistryRoot::LocalMachine, key, "ProgramPath"),
            std::optional<std::string>(client));
  EXPECT_EQ(RegistryText(RegistryRoot::ClassesRoot, "vorta\\shell\\open\\command", ""),
            std::optional<std::string>("\"" + client + "\" \"%1\""));
  auto launcher = ParseDesktopEntry(ReadFileText(box_.desktop / "Telvane.desktop").value_or(""));
  EXPECT_EQ(SplitExec(launcher["Exec"]), std::vector<std::string>{client});
  EXPECT_EQ(launcher["Icon"], dir + "telvane.ico");
  auto handler =
      ParseDesktopEntry(ReadFileText(box_.applications / "telvane-url-vorta.desktop").value_or(""));
  EXPECT_EQ(SplitExec(handler["Exec"]), (std::vector<std::string>{client, "%u"}));
}

TEST_F(InstallerProgramTest, DictionaryPreselectsTheAgreement) {
  ASSERT_TRUE(world().server().SetDictionaryAnswer(
      R"({"code": 200, "data": [{"dictType": "setupconfig", "dictName": "autoAgreeProtocol",)"
      R"( "dictValue": "[\"other\", \"vorta\"]"}]})"));
  std::vector<std::string> lines;
  const int code =
      Drive({"page:0", "selected:agreeOption:1", "enabled:installBtn:1", "click:installBtn"},
            lines);
  EXPECT_EQ(code, 0) << Joined(lines);
  EXPECT_EQ(lines.size(), 4u) << Joined(lines);
  EXPECT_EQ(world().server().DictionaryRequests().size(), 1u);
  EXPECT_TRUE(WaitForFile(box_.clientRecord, 30000));
}

TEST_F(InstallerProgramTest, RunningClientIsEndedOnlyWhenTheUserAgrees) {
  // A process named like the client's executable, without a window.
  const fs::path client = box_.root / "TelvaneClient";
  fs::copy_file("/bin/sleep", client);
  std::vector<std::string> lines;
  const int code =
      Drive({"page:0", "spawn:" + client.string() + ":600", "running:TelvaneClient:1",
             "click:agreeOption", "click:installBtn", "dialog:TelvaneMsgWnd",
             "dialog-click:TelvaneMsgWnd:cancelBtn", "dialog-gone:TelvaneMsgWnd", "page:0",
             "running:TelvaneClient:1", "click:installBtn", "dialog:TelvaneMsgWnd",
             "dialog-click:TelvaneMsgWnd:okBtn", "running:TelvaneClient:0"},
            lines);
  EXPECT_EQ(code, 0) << Joined(lines);
  EXPECT_EQ(lines.size(), 14u) << Joined(lines);
  // The install went on to its end and started the installed client.
  EXPECT_TRUE(WaitForFile(box_.clientRecord, 30000));
}

TEST_F(InstallerProgramTest, ManifestNotFetchedShowsNetworkErrorWhoseButtonEnds) {
  ASSERT_TRUE(
      world().server().SetFaults(R"({")" + world().ManifestPath() + R"(": {"status": 503}})"));
  std::vector<std::string> lines;
  const int code = Drive({"dialog:TelvaneNetErrWnd", "dialog-click:TelvaneNetErrWnd:okBtn"}, lines);
  EXPECT_EQ(code, 0) << Joined(lines);
  bool reported = false;
  for (const std::string& record : world().Records(2, 10000)) {
    if (record.find("install failed err:6") != std::string::npos) reported = true;
  }
  EXPECT_TRUE(reported);
}

TEST_F(InstallerProgramTest, UnverifiedPackageSaysTheInstallCouldNotComplete) {
  ASSERT_TRUE(world().server().SetFaults(R"({")" + world().ArchivePath("readme.txt") +
                                         R"(": {"status": 200, "body": "x"}})"));
  std::vector<std::string> lines;
  const int code =
      Drive({"click:agreeOption", "click:installBtn", "dialog:TelvaneNetErrWnd",
             "dialog-text:TelvaneNetErrWnd:firstText", "dialog-click:TelvaneNetErrWnd:okBtn"},
            lines);
  EXPECT_EQ(code, 0) << Joined(lines);
  ASSERT_EQ(lines.size(), 5u) << Joined(lines);
  EXPECT_NE(lines[3].find("could not be completed"), std::string::npos) << lines[3];
}

TEST_F(InstallerProgramTest, InvalidManifestOnlyReports) {
  ASSERT_TRUE(world().server().SetFaults(R"({")" + world().ManifestPath() +
                                         R"(": {"status": 200, "body": "<x"}})"));
  const fs::path go = box_.root / "go";
  ChildProcess driver;
  std::vector<std::string> lines;
  std::vector<std::string> argv = {
      InstallerWorld::DriverProgram(), "page:0", "wait-file:" + go.string(),
      "no-dialog:TelvaneNetErrWnd",    "page:0", "close"};
  ASSERT_TRUE(driver.Start(argv, true));
  bool reported = false;
  for (int round = 0; round < 30 && !reported; ++round) {
    for (const std::string& record : world().Records(2, 1000)) {
      if (record.find("install failed err:3") != std::string::npos) reported = true;
    }
  }
  EXPECT_TRUE(reported);
  std::ofstream(go) << "go";
  std::string line;
  while (driver.ReadLine(line, std::chrono::minutes(2))) {
    if (line.rfind("step ", 0) == 0) lines.push_back(line);
  }
  EXPECT_EQ(ExitCode(driver.Terminate()), 0) << Joined(lines);
  EXPECT_EQ(lines.size(), 5u) << Joined(lines);
}

// Closing the window while files are still downloading ends the process at once with 0, with the
// close event delivered, while download and analytics threads are still at work; the main window
// object, which the worker still reaches, outlives its window. Repeated, since the fault it
// guards against (objects torn down under running threads) shows up only sometimes.
TEST_F(InstallerProgramTest, ClosingMidDownloadEndsCleanly) {
  for (int round = 0; round < 8; ++round) {
    box_ = world().NewSandbox();
    ASSERT_TRUE(world().server().SetFaults(R"({")" + world().ArchivePath("data/big.bin") +
                                           R"(": {"stall_after": 1000, "stall_ms": 60000}})"));
    std::vector<std::string> lines;
    const int code =
        Drive({"click:agreeOption", "click:installBtn", "downloading", "close"}, lines);
    ASSERT_EQ(code, 0) << "round " << round << "\n" << Joined(lines);
    EXPECT_TRUE(Contains(lines, "driver: window object kept for vorta")) << Joined(lines);
    const std::vector<std::string> events = world().Events(3, 10000);
    EXPECT_TRUE(Contains(events, "installer_close")) << Joined(events);
  }
}

TEST_F(InstallerProgramTest, SecondInstanceEndsAndLeavesTheFirstRunning) {
  const fs::path go = box_.root / "go";
  ChildProcess first;
  ASSERT_TRUE(first.Start(
      {InstallerWorld::DriverProgram(), "page:0", "wait-file:" + go.string(), "page:0", "close"},
      true));
  std::string line;
  ASSERT_TRUE(first.ReadLine(line, std::chrono::minutes(1)));
  while (line.rfind("step 1", 0) != 0 && first.ReadLine(line, std::chrono::minutes(1))) {
  }
  ASSERT_EQ(line, "step 1 ok");

  std::string output;
  EXPECT_EQ(RunLogged({InstallerWorld::SetupProgram()}, output), 0) << output;
  EXPECT_TRUE(first.running());

  std::ofstream(go) << "go";
  std::vector<std::string> lines;
  while (first.ReadLine(line, std::chrono::minutes(2))) {
    if (line.rfind("step ", 0) == 0) lines.push_back(line);
  }
  EXPECT_EQ(ExitCode(first.Terminate()), 0) << Joined(lines);
  EXPECT_EQ(lines.size(), 3u) << Joined(lines);
}

}  // namespace
}  // namespace telvane::test
