// The Windows installer program end to end under Wine, against the Linux package server (HTTPS on
// localhost with the test CA): what a silent install leaves, read back through the Win32 API (the
// registry's 32-bit view, the shell link, the icon file, the marker), the requests and analytics
// records the server kept, the client started in the install folder; silent failures with their
// exit codes and nothing registered; the program file's own resources.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/support/CompletionChecks.h"
#include "tests/app/support/InstallerWorld.h"
#include "tests/app/support/WindowsInstallChecks.h"
#include "tests/support/ChildProcess.h"

namespace telvane::test {
namespace {

namespace fs = std::filesystem;

constexpr int kClientWaitMs = 30000;

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string HeaderValue(const std::map<std::string, std::string>& headers,
                        const std::string& lowerName) {
  for (const auto& [name, value] : headers) {
    std::string lower = name;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower == lowerName) return value;
  }
  return std::string();
}

class WorldEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { InstallerWorld::Shutdown(); }
};
const auto* const kWorldEnvironment = ::testing::AddGlobalTestEnvironment(new WorldEnvironment);

class InstallerWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world().ok()) << world().error();
    box_ = world().NewSandbox();
    // The sandbox's desktop is the one the shell reports to every program now.
    ASSERT_TRUE(fs::equivalent(ShellDesktopFolder(), box_.desktop)) << ShellDesktopFolder();
  }
  static InstallerWorld& world() { return InstallerWorld::Get(); }

  // The install directory as the installer composes it (with its trailing separator).
  std::string InstallDirText() const { return box_.installDir.string() + "\\"; }

  int Install(const std::vector<std::string>& argv) {
    output_.clear();
    return ChildProcess::Run(argv, &output_, true);
  }

  // The client's record: its working folder, then its arguments; empty when it never started.
  std::vector<std::string> ClientRecord() {
    std::vector<std::string> lines;
    if (!WaitForFile(box_.clientRecord, kClientWaitMs)) return lines;
    std::istringstream in(ReadFileText(box_.clientRecord).value_or(""));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  InstallerWorld::Sandbox box_;
  std::string output_;
};

// Everything a completed silent install leaves, with the exact values.
TEST_F(InstallerWindowsTest, SilentInstallRegistersReportsAndStartsTheClient) {
  ASSERT_TRUE(world().server().SetServiceAnswer(
      "appinfo", R"({"status": 200, "data": {"displayName": "Telvane Café", "iconName": "telvane"}})"));
  ASSERT_EQ(Install({InstallerWorld::SetupProgram(), "-slient"}), 0) << output_;
  const std::string dir = InstallDirText();
  const std::string client = dir + "TelvaneClient.exe";
  EXPECT_EQ(world().CompareInstall(box_.installDir), std::vector<std::string>{}) << output_;

  // The URL protocol below the classes root.
  const RegistryRoot classes = RegistryRoot::ClassesRoot;
  const std::pair<const char*, const char*> protocolValues[] = {
      {"", "URL:vorta"},       {"URL Protocol", ""},  {"Version", "25.08.11.1"},
      {"AppName", "vorta"},    {"Param1", "default"}, {"Param2", "none"},
      {"Param3", "none"},      {"Param4", "0"},       {"displayName", "Telvane Café"},
      {"iconName", "telvane"},
  };
  for (const auto& [name, value] : protocolValues) {
    EXPECT_EQ(Registry32Text(classes, "vorta", name), std::optional<std::string>(value)) << name;
  }
  EXPECT_EQ(Registry32Text(classes, "vorta\\shell\\open\\command", ""),
            std::optional<std::string>("\"" + client + "\" \"%1\""));

  // The per-machine registration.
  const std::string key = "SOFTWARE\\Telvane\\Apps\\vorta";
  const std::pair<const char*, std::string> machineValues[] = {
      {"DisplayIcon", dir + "telvane.ico"}, {"DisplayName", "Telvane Café"},
      {"InstallLocation", dir},             {"Publisher", "Telvane"},
      {"ProgramPath", client},
  };
  for (const auto& [name, value] : machineValues) {
    EXPECT_EQ(Registry32Text(RegistryRoot::LocalMachine, key, name),
              std::optional<std::string>(value))
        << name;
  }

  // The desktop shortcut: the client without arguments, no working folder of its own, the icon
  // file, the display name as its description.
  const fs::path linkPath = box_.desktop / L"Telvane Caf\u00e9.lnk";
  std::string desktopFiles;
  for (const std::string& file : FilesUnder(box_.desktop)) desktopFiles += file + "\n";
  EXPECT_EQ(FilesUnder(box_.desktop).size(), 1u) << desktopFiles;
  ASSERT_TRUE(fs::is_regular_file(linkPath)) << output_;
  std::string problem;
  const auto link = ReadShellLink(linkPath, problem);
  ASSERT_TRUE(link.has_value()) << problem;
  EXPECT_TRUE(fs::equivalent(link->target, client)) << link->target;
  EXPECT_EQ(link->arguments, "");
  EXPECT_EQ(link->workingDirectory, "");
  EXPECT_EQ(link->iconPath, dir + "telvane.ico");
  EXPECT_EQ(link->iconIndex, 0);
  EXPECT_EQ(link->description, "Telvane Café");
  EXPECT_EQ(link->showCommand, SW_SHOWNORMAL);

  // The product icon from the program's own icon group (the application name was the default).
  const std::optional<std::string> icon = ReadFileText(dir + "telvane.ico");
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(IcoProblems(*icon), "");

  EXPECT_EQ(ReadFileText(dir + "telvane.app"), std::optional<std::string>("vorta"));

  // The client, started in the install folder without arguments: by the desktop shell, with the
  // rights of the user who started the installer (the stand-in client then marks its record), or,
  // where the shell cannot do it, by the installer itself after one line.
  const std::vector<std::string> record = ClientRecord();
  ASSERT_EQ(record.size(), 1u) << Joined(record) << output_;
  EXPECT_TRUE(fs::equivalent(record[0], box_.installDir)) << record[0];
  const bool fellBack =
      output_.find("launch: the desktop shell cannot start " + client +
                   ": starting it with the installer's own rights\n") != std::string::npos;
  EXPECT_EQ(fs::exists(box_.clientRecord.string() + ".shell"), !fellBack) << output_;
  RecordProperty("client_started_by", fellBack ? "installer" : "shell");

  const auto appinfo = world().server().ServiceRequests("appinfo");
  ASSERT_EQ(appinfo.size(), 1u);
  EXPECT_TRUE(appinfo[0].accepted);
  EXPECT_EQ(appinfo[0].environment, "production");
  EXPECT_EQ(appinfo[0].version, "25.08.11.1");
  EXPECT_EQ(appinfo[0].app_name, "vorta");
  EXPECT_EQ(HeaderValue(appinfo[0].headers, "content-type"), "application/json");

  const auto reports = world().server().ServiceRequests("report");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].accepted);
  EXPECT_EQ(reports[0].environment, "production");
  EXPECT_EQ(reports[0].app_name, "vorta");
  const std::string& body = reports[0].body;
  const std::size_t mac = body.find("\"mac\" : \"");
  ASSERT_NE(mac, std::string::npos) << body;
  const std::string address = body.substr(mac + 9, 17);
  EXPECT_TRUE(std::regex_match(address, std::regex("([0-9A-F]{2}-){5}[0-9A-F]{2}"))) << address;
  EXPECT_EQ(body, "{\n   \"data\" : {\n      \"appName\" : \"vorta\",\n      \"mac\" : \"" +
                      address + "\"\n   },\n   \"install\" : 1\n}\n");

  const std::vector<std::string> events = world().Events(4, 10000);
  for (const char* name :
       {"installer_startup", "installer_progress", "installer_timings", "installer_complete"}) {
    EXPECT_TRUE(Contains(events, name)) << name << "\n" << Joined(events);
  }
}

// Any name installs and registers whatever the system's ANSI code page (the test runs at the code
// page of its locale; ctest runs it again at 1252 and at 936, see TELVANE_EXPECT_ACP): the package's
// file named in Chinese is extracted, and a Chinese display name reaches the registry values, the
// shortcut's file name and its description unchanged.
TEST_F(InstallerWindowsTest, AnyNameInstallsAndRegistersOnThisCodePage) {
  if (const char* expected = std::getenv("TELVANE_EXPECT_ACP")) {
    ASSERT_EQ(std::to_string(GetACP()), expected) << "the run's locale did not set the code page";
  }
  SCOPED_TRACE("ANSI code page " + std::to_string(GetACP()));
  const std::string name = "\xE6\xB8\xB8\xE6\x88\x8F Caf\xC3\xA9";  // 游戏 Café
  ASSERT_TRUE(world().server().SetServiceAnswer(
      "appinfo", R"({"status": 200, "data": {"displayName": ")" + name +
                     R"(", "iconName": "telvane"}})"));
  ASSERT_EQ(Install({InstallerWorld::SetupProgram(), "-slient"}), 0) << output_;
  EXPECT_EQ(world().CompareInstall(box_.installDir), std::vector<std::string>{}) << output_;
  EXPECT_EQ(Registry32Text(RegistryRoot::ClassesRoot, "vorta", "displayName"),
            std::optional<std::string>(name));
  EXPECT_EQ(Registry32Text(RegistryRoot::LocalMachine, "SOFTWARE\\Telvane\\Apps\\vorta",
                           "DisplayName"),
            std::optional<std::string>(name));
  EXPECT_EQ(FilesUnder(box_.desktop),
            std::set<std::string>{"\xE6\xB8\xB8\xE6\x88\x8F Caf\xC3\xA9.lnk"});
  const fs::path linkPath = box_.desktop / L"\u6E38\u620F Caf\u00e9.lnk";
  ASSERT_TRUE(fs::is_regular_file(linkPath)) << output_;
  std::string problem;
  const auto link = ReadShellLink(linkPath, problem);
  ASSERT_TRUE(link.has_value()) << problem;
  EXPECT_EQ(link->description, name);
  EXPECT_TRUE(fs::equivalent(link->target, InstallDirText() + "TelvaneClient.exe"))
      << link->target;
  EXPECT_EQ(ClientRecord().size(), 1u) << output_;
}

// A display name that is a device name never names the shortcut file after the device: the link
// is a file on the desktop, still described by the name.
TEST_F(InstallerWindowsTest, DeviceDisplayNameGivesAShortcutFileAllTheSame) {
  ASSERT_TRUE(world().server().SetServiceAnswer(
      "appinfo", R"({"status": 200, "data": {"displayName": "NUL", "iconName": "telvane"}})"));
  ASSERT_EQ(Install({InstallerWorld::SetupProgram(), "-slient"}), 0) << output_;
  EXPECT_EQ(FilesUnder(box_.desktop), std::set<std::string>{"NUL_.lnk"}) << output_;
  std::string problem;
  const auto link = ReadShellLink(box_.desktop / "NUL_.lnk", problem);
  ASSERT_TRUE(link.has_value()) << problem;
  EXPECT_EQ(link->description, "NUL");
  EXPECT_EQ(Registry32Text(RegistryRoot::LocalMachine, "SOFTWARE\\Telvane\\Apps\\vorta",
                           "DisplayName"),
            std::optional<std::string>("NUL"));
}

// -noshortcut leaves out the shortcut and nothing else.
// A silent re-install over the installed client transfers only what changed: no package file at
// all when nothing did, and one archive for one changed file (the server's request log).
TEST_F(InstallerWindowsTest, SilentReinstallTransfersOnlyWhatChanged) {
  PackageServerProcess& server = world().server();
  auto packageRequests = [&server] {
    std::vector<std::string> paths;
    for (const auto& request : server.Requests()) {
      if (request.path.rfind("/package/files/", 0) == 0) paths.push_back(request.path);
    }
    return paths;
  };
  ASSERT_EQ(Install({InstallerWorld::SetupProgram(), "-slient"}), 0) << output_;
  EXPECT_EQ(packageRequests().size(), world().files().size());
  ASSERT_TRUE(server.Reset());
  ASSERT_EQ(Install({InstallerWorld::SetupProgram(), "-slient"}), 0) << output_;
  EXPECT_EQ(world().CompareInstall(box_.installDir), std::vector<std::string>{}) << output_;
  EXPECT_EQ(packageRequests(), std::vector<std::string>{}) << output_;

  const std::string changed = world().files().begin()->first;
  std::ofstream(box_.installDir / changed, std::ios::binary | std::ios::trunc) << "changed";
  ASSERT_TRUE(server.Reset());
  ASSERT_EQ(Install({InstallerWorld::SetupProgram(), "-slient"}), 0) << output_;
  EXPECT_EQ(world().CompareInstall(box_.installDir), std::vector<std::string>{}) << output_;
  EXPECT_EQ(packageRequests(), std::vector<std::string>{world().ArchivePath(changed)}) << output_;
}

TEST_F(InstallerWindowsTest, NoShortcutLeavesOutOnlyTheShortcut) {
  ASSERT_EQ(Install({InstallerWorld::SetupProgram(), "-slient", "-noshortcut"}), 0) << output_;
  const std::string dir = InstallDirText();
  EXPECT_EQ(FilesUnder(box_.desktop), std::set<std::string>{});
  EXPECT_EQ(Registry32Text(RegistryRoot::ClassesRoot, "vorta\\shell\\open\\command", ""),
            std::optional<std::string>("\"" + dir + "TelvaneClient.exe\" \"%1\""));
  EXPECT_EQ(Registry32Text(RegistryRoot::LocalMachine, "SOFTWARE\\Telvane\\Apps\\vorta",
                           "InstallLocation"),
            std::optional<std::string>(dir));
  EXPECT_EQ(ReadFileText(dir + "telvane.app"), std::optional<std::string>("vorta"));
  EXPECT_EQ(ClientRecord().size(), 1u) << output_;
}

struct FailureCase {
  const char* name;
  int code;
};

class SilentFailureTest : public InstallerWindowsTest,
                          public ::testing::WithParamInterface<FailureCase> {};

// Every failure class ends an unattended run with its own exit code after its event was sent,
// with nothing registered, asked for, reported or started.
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
    case 8:
      // A file where the chosen folder would be: the install folder cannot be made.
      std::ofstream(box_.installDir.parent_path()) << "a file in the way";
      ASSERT_TRUE(fs::is_regular_file(box_.installDir.parent_path()));
      break;
  }
  ASSERT_EQ(Install({InstallerWorld::SetupProgram(), "-slientrun"}), c.code) << output_;
  bool reported = false;
  for (const std::string& record : world().Records(2, 10000)) {
    if (record.find("install failed err:" + std::to_string(c.code)) != std::string::npos) {
      reported = true;
    }
  }
  EXPECT_TRUE(reported) << Joined(world().Records());

  EXPECT_FALSE(Registry32KeyExists(RegistryRoot::ClassesRoot, "vorta"));
  EXPECT_FALSE(Registry32KeyExists(RegistryRoot::LocalMachine, "SOFTWARE\\Telvane\\Apps\\vorta"));
  EXPECT_EQ(FilesUnder(box_.desktop), std::set<std::string>{});
  EXPECT_FALSE(fs::exists(box_.installDir / "telvane.app"));
  EXPECT_TRUE(world().server().RequestsFor("/api/app/info").empty());
  EXPECT_TRUE(world().server().RequestsFor("/api/app/report").empty());
  EXPECT_FALSE(Contains(world().Events(), "installer_complete"));
  EXPECT_FALSE(fs::exists(box_.clientRecord));
}

INSTANTIATE_TEST_SUITE_P(Codes, SilentFailureTest,
                         ::testing::Values(FailureCase{"ManifestInvalid", 3},
                                           FailureCase{"ManifestNotFetched", 6},
                                           FailureCase{"PackageNotVerified", 7},
                                           FailureCase{"DirectoryNotCreated", 8}),
                         [](const auto& param) { return std::string(param.param.name); });

// The program file carries its manifest (administrator rights, Common Controls 6) and icon group
// 129 in Chinese (PRC) with one 64 x 64 image of 32 bits per pixel.
TEST(InstallerProgramFileTest, CarriesItsManifestAndIcon) {
  const fs::path program = InstallerWorld::SetupProgram();
  const auto manifest = ReadProgramResource(program, 24 /* RT_MANIFEST */, 1);
  ASSERT_TRUE(manifest.has_value());
  const std::string& text = manifest->bytes;
  EXPECT_NE(text.find(R"(<requestedExecutionLevel level="requireAdministrator" uiAccess="false"/>)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"),
            std::string::npos)
      << text;

  const auto group = ReadProgramResource(program, 14 /* RT_GROUP_ICON */, 129);
  ASSERT_TRUE(group.has_value());
  EXPECT_EQ(group->language, MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
  const std::string& g = group->bytes;
  ASSERT_EQ(g.size(), 6u + 14u);
  EXPECT_EQ(g[4], 1);                                     // one image
  EXPECT_EQ(static_cast<unsigned char>(g[6]), 64u);       // width
  EXPECT_EQ(static_cast<unsigned char>(g[7]), 64u);       // height
  EXPECT_EQ(static_cast<unsigned char>(g[6 + 6]), 32u);   // bits per pixel
  const int imageId = static_cast<unsigned char>(g[18]) | static_cast<unsigned char>(g[19]) << 8;
  const auto image = ReadProgramResource(program, 3 /* RT_ICON */, imageId);
  ASSERT_TRUE(image.has_value());
  std::uint32_t declared = 0;
  std::memcpy(&declared, g.data() + 6 + 8, 4);
  EXPECT_EQ(image->bytes.size(), declared);
}

}  // namespace
}  // namespace telvane::test
