// The installer's completion, end to end: silent installs against the package server that register
// the client (registry store, desktop launcher, icon, URL handler, marker file), ask for the
// application information and report the install, and start the installed client; the defaults
// when the application information is missing; hostile answers; paths with blanks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Base64Block.h"
#include "tests/app/support/CompletionChecks.h"
#include "tests/app/support/InstallerWorld.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/OversizedAnswer.h"
#include "ui/InstallCompletion.h"

namespace telvane::test {
namespace {

namespace fs = std::filesystem;

constexpr int kClientWaitMs = 30000;
constexpr const char* kAppInfoPath = "/api/app/info";

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A JSON string literal for the text (quotes, backslashes and control characters escaped).
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A header's value by its name in any letter case; empty when absent.
std::string HeaderValue(const std::map<std::string, std::string>& headers,
                        const std::string& lowerName) {
  for (const auto& [name, value] : headers) {
    std::string lower = name;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower == lowerName) return value;
  }
  return std::string();
}

// The per-machine key of an application name, as the installer forms it.
std::string MachineKey(const std::string& appName) {
  return "SOFTWARE\\Telvane\\Apps\\" + appName;
}

// The application-information answer as the service gives it.
std::string AppInfoAnswer(const std::string& displayName, const std::string& iconName) {
  return "{\"status\": 200, \"data\": {\"displayName\": " + JsonString(displayName) +
         ", \"iconName\": " + JsonString(iconName) + "}}";
}

class CompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world().ok()) << world().error();
    box_ = world().NewSandbox();
  }
  static InstallerWorld& world() { return InstallerWorld::Get(); }

  // The install directory as the installer composes it (with its trailing separator).
  std::string InstallDirText() const { return box_.installDir.string() + "/"; }

  // Runs the installer to its end; its output helps when a check fails.
  int Install(const std::vector<std::string>& argv) {
    output_.clear();
    return ChildProcess::Run(argv, &output_, true);
  }

  // The client's record: its working directory, then its arguments; empty when it never started.
  std::vector<std::string> ClientRecord() {
    std::vector<std::string> lines;
    if (!WaitForFile(box_.clientRecord, kClientWaitMs)) return lines;
    std::istringstream in(ReadFileText(box_.clientRecord).value_or(""));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::vector<std::string> HelperRuns() {
    std::vector<std::string> lines;
    std::istringstream in(ReadFileText(box_.helperLog).value_or(""));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  int CountRequests(const std::string& method, const std::string& path) {
    int count = 0;
    for (const auto& request : world().server().RequestsFor(path)) {
      if (request.method == method) ++count;
    }
    return count;
  }

  InstallerWorld::Sandbox box_;
  std::string output_;
};

// Everything a completed silent install leaves: the files, the registry entries with their exact
// values, the launcher, the icon, the URL handler, the marker, the requests and events, and the
// client started in the install directory.
TEST_F(CompletionTest, SilentInstallRegistersReportsAndStartsTheClient) {
  ASSERT_TRUE(
      world().server().SetServiceAnswer("appinfo", AppInfoAnswer("Telvane 测试", "telvane")));
  ASSERT_EQ(Install({InstallerWorld::SetupProgram(), "-slient"}), 0) << output_;
  const std::string dir = InstallDirText();
  const std::string client = dir + "TelvaneClient";
  EXPECT_EQ(world().CompareInstall(box_.installDir), std::vector<std::string>{}) << output_;

  // The URL protocol below the classes root.
  const RegistryRoot classes = RegistryRoot::ClassesRoot;
  const std::pair<const char*, const char*> protocolValues[] = {
      {"", "URL:vorta"},       {"URL Protocol", ""},  {"Version", "25.08.11.1"},
      {"AppName", "vorta"},    {"Param1", "default"}, {"Param2", "none"},
      {"Param3", "none"},      {"Param4", "0"},       {"displayName", "Telvane 测试"},
      {"iconName", "telvane"},
  };
  for (const auto& [name, value] : protocolValues) {
    EXPECT_EQ(RegistryText(classes, "vorta", name), std::optional<std::string>(value)) << name;
  }
  EXPECT_EQ(RegistryText(classes, "vorta\\shell\\open\\command", ""),
            std::optional<std::string>("\"" + client + "\" \"%1\""));

  // The per-machine registration.
  const RegistryRoot machine = RegistryRoot::LocalMachine;
  const std::string key = "SOFTWARE\\Telvane\\Apps\\vorta";
  const std::pair<const char*, std::string> machineValues[] = {
      {"DisplayIcon", dir + "telvane.ico"},
      {"DisplayName", "Telvane 测试"},
      {"InstallLocation", dir},
      {"Publisher", "Telvane"},
      {"ProgramPath", client},
  };
  for (const auto& [name, value] : machineValues) {
    EXPECT_EQ(RegistryText(machine, key, name), std::optional<std::string>(value)) << name;
  }

  // The desktop launcher, marked trusted.
  const fs::path launcher = box_.desktop / "Telvane 测试.desktop";
  const std::optional<std::string> entryText = ReadFileText(launcher);
  ASSERT_TRUE(entryText.has_value()) << output_;
  std::string problems;
  auto entry = ParseDesktopEntry(*entryText, &problems);
  EXPECT_EQ(problems, "");
  EXPECT_EQ(SplitExec(entry["Exec"]), std::vector<std::string>{client});
  EXPECT_EQ(entry["Name"], "Telvane 测试");
  EXPECT_EQ(entry["Icon"], dir + "telvane.ico");
  const std::vector<std::string> helpers = HelperRuns();
  EXPECT_TRUE(Contains(helpers, "gio [set] [" + launcher.string() + "] [metadata::trusted] [true]"))
      << Joined(helpers);

  // The product icon from the program's own resources (the application name was the default).
  const std::optional<std::string> icon = ReadFileText(dir + "telvane.ico");
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(IcoProblems(*icon), "");

  // The URL handler of the desktop.
  const fs::path handler = box_.applications / "telvane-url-vorta.desktop";
  auto handlerEntry = ParseDesktopEntry(ReadFileText(handler).value_or(""), &problems);
  EXPECT_EQ(problems, "");
  EXPECT_EQ(handlerEntry["MimeType"], "x-scheme-handler/vorta;");
  EXPECT_EQ(SplitExec(handlerEntry["Exec"]), (std::vector<std::string>{client, "%u"}));
  EXPECT_EQ(handlerEntry["NoDisplay"], "true");
  EXPECT_TRUE(
      Contains(helpers, "xdg-mime [default] [telvane-url-vorta.desktop] [x-scheme-handler/vorta]"))
      << Joined(helpers);

  EXPECT_EQ(ReadFileText(dir + "telvane.app"), std::optional<std::string>("vorta"));

  // The client, started in the install directory without arguments.
  const std::vector<std::string> record = ClientRecord();
  EXPECT_EQ(record, std::vector<std::string>{fs::canonical(box_.installDir).string()}) << output_;

  // The application-information request, signed for the production environment.
  const auto appinfo = world().server().ServiceRequests("appinfo");
  ASSERT_EQ(appinfo.size(), 1u);
  EXPECT_TRUE(appinfo[0].accepted);
  EXPECT_EQ(appinfo[0].environment, "production");
  EXPECT_EQ(appinfo[0].version, "25.08.11.1");
  EXPECT_EQ(appinfo[0].app_name, "vorta");
  EXPECT_EQ(HeaderValue(appinfo[0].headers, "content-type"), "application/json");

  // The install report: signed, the styled body with the application name and a hardware address.
  const auto reports = world().server().ServiceRequests("report");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].accepted);
  EXPECT_EQ(reports[0].environment, "production");
  EXPECT_EQ(reports[0].app_name, "vorta");
  EXPECT_EQ(HeaderValue(reports[0].headers, "content-type"), "application/json");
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

// A signed package: the installer checks it with the profile's key, records the accepted version
// and its document's issue time in the per-machine key, and a later package with a lower version,
// or the same version signed before the installed one, is refused like an unreachable manifest
// (exit 6) with nothing installed or registered.
TEST_F(CompletionTest, SignedPackageVersionIsRecordedAndAnOlderOneIsRefused) {
  const std::string keyFile =
      std::string(TELVANE_SOURCE_DIR) + "/tests/tools/package_builder/fixtures/signing/old.pem";
  std::string der;
  ASSERT_EQ(
      ChildProcess::Run({"openssl", "pkey", "-in", keyFile, "-pubout", "-outform", "DER"}, &der),
      0);
  std::string key;
  ASSERT_TRUE(EncodeBase64Block(der, key));
  const fs::path profile = world().ProfileWith({{"package_key_1", key}});
  ASSERT_FALSE(profile.empty());
  const char* const kProfileVariable = "TELVANE_PROFILE";
  const std::string worldProfile = std::getenv(kProfileVariable);
  struct RestoreProfile {
    std::string file;
    ~RestoreProfile() { EnvironmentVariable::Set("TELVANE_PROFILE", file); }
  } restore{worldProfile};
  ASSERT_TRUE(EnvironmentVariable::Set(kProfileVariable, profile.string()));

  std::string error;
  const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
  ASSERT_TRUE(world().PublishSigned(keyFile, 3, error)) << error;
  const std::int64_t after = static_cast<std::int64_t>(std::time(nullptr));
  ASSERT_EQ(Install({InstallerWorld::SetupProgram(), "-slient"}), 0) << output_;
  EXPECT_EQ(world().CompareInstall(box_.installDir), std::vector<std::string>{}) << output_;
  const RegistryRoot machine = RegistryRoot::LocalMachine;
  EXPECT_EQ(RegistryText(machine, MachineKey("vorta"), "PackageVersion"),
            std::optional<std::string>("3"));
  const std::optional<std::string> issuedText =
      RegistryText(machine, MachineKey("vorta"), "PackageIssued");
  ASSERT_TRUE(issuedText.has_value());
  const std::int64_t issued = std::stoll(*issuedText);
  EXPECT_GE(issued, before);
  EXPECT_LE(issued, after);
  EXPECT_EQ(world().server().RequestsFor("/package/manifest.xml.sig").size(), 1u);

  // Refused packages: the same version 3 on a machine whose last install recorded a later
  // signing of it (the document as published above), then version 2 on a machine whose last
  // install recorded 3.
  const struct {
    const char* name;
    std::uint64_t published;  // 3: as published above
    std::string installedIssued;
  } refused[] = {
      {"same version signed before the installed one", 3, std::to_string(issued + 1)},
      {"lower version", 2, std::to_string(issued)},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    box_ = world().NewSandbox();
    const std::string machineKey = MachineKey("vorta");
    ASSERT_TRUE(RegCreateKey(machine, machineKey.c_str()));
    ASSERT_TRUE(RegWriteValue(machine, machineKey.c_str(), "PackageVersion", kRegSz, "3", 2));
    ASSERT_TRUE(RegWriteValue(machine, machineKey.c_str(), "PackageIssued", kRegSz,
                              c.installedIssued.c_str(),
                              static_cast<std::uint32_t>(c.installedIssued.size() + 1)));
    if (c.published != 3) {
      ASSERT_TRUE(world().PublishSigned(keyFile, c.published, error)) << error;
    }
    EXPECT_EQ(Install({InstallerWorld::SetupProgram(), "-slient"}), 6) << output_;
    EXPECT_NE(output_.find("engine: package signature refused: rolled back"), std::string::npos)
        << output_;
    EXPECT_FALSE(fs::exists(box_.installDir)) << output_;
    EXPECT_EQ(RegistryText(RegistryRoot::ClassesRoot, "vorta", ""), std::nullopt);
    EXPECT_EQ(RegistryText(machine, machineKey, "InstallLocation"), std::nullopt);
    EXPECT_EQ(RegistryText(machine, machineKey, "PackageVersion"), std::optional<std::string>("3"));
    EXPECT_EQ(RegistryText(machine, machineKey, "PackageIssued"),
              std::optional<std::string>(c.installedIssued));
    EXPECT_EQ(world().server().RequestsFor(world().ArchivePath("data/big.bin")).size(), 0u);
    EXPECT_TRUE(world().server().ServiceRequests("report").empty());
  }
}

// The developer switch for the test environment sends both requests to the test services, signed
// with their tokens.
TEST_F(CompletionTest, TestEnvironmentUsesTheTestServices) {
  const std::string key = "Software\\Telvane\\Setup";
  ASSERT_TRUE(RegCreateKey(RegistryRoot::CurrentUser, key.c_str()));
  ASSERT_TRUE(
      RegWriteValue(RegistryRoot::CurrentUser, key.c_str(), "Environment", kRegSz, "test", 5));
  ASSERT_TRUE(world().server().SetServiceAnswer("appinfo", AppInfoAnswer("Telvane Beta", "beta")));
  ASSERT_EQ(Install({InstallerWorld::SetupProgram(), "-slient"}), 0) << output_;
  for (const char* service : {"appinfo", "report"}) {
    SCOPED_TRACE(service);
    const auto requests = world().server().ServiceRequests(service);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].accepted);
    EXPECT_EQ(requests[0].environment, "test");
  }
  EXPECT_TRUE(fs::exists(box_.desktop / "Telvane Beta.desktop"));
  EXPECT_EQ(ClientRecord(), std::vector<std::string>{fs::canonical(box_.installDir).string()});
}

// -noshortcut leaves out the desktop launcher and nothing else.
TEST_F(CompletionTest, NoShortcutLeavesOutOnlyTheLauncher) {
  ASSERT_TRUE(
      world().server().SetServiceAnswer("appinfo", AppInfoAnswer("Telvane 测试", "telvane")));
  ASSERT_EQ(Install({InstallerWorld::SetupProgram(), "-slient", "-noshortcut"}), 0) << output_;
  const std::string dir = InstallDirText();
  EXPECT_EQ(FilesUnder(box_.desktop), std::set<std::string>{});
  EXPECT_EQ(RegistryText(RegistryRoot::ClassesRoot, "vorta\\shell\\open\\command", ""),
            std::optional<std::string>("\"" + dir + "TelvaneClient\" \"%1\""));
  EXPECT_EQ(
      RegistryText(RegistryRoot::LocalMachine, "SOFTWARE\\Telvane\\Apps\\vorta", "DisplayName"),
      std::optional<std::string>("Telvane 测试"));
  EXPECT_TRUE(fs::exists(box_.applications / "telvane-url-vorta.desktop"));
  EXPECT_EQ(IcoProblems(ReadFileText(dir + "telvane.ico").value_or("")), "");
  EXPECT_EQ(ReadFileText(dir + "telvane.app"), std::optional<std::string>("vorta"));
  EXPECT_EQ(ClientRecord(), std::vector<std::string>{fs::canonical(box_.installDir).string()});
}

// Without the application information the defaults apply: the display name Telvane, no icon
// name, so the icon is the install directory plus the icon suffix.
TEST_F(CompletionTest, FailedAppInfoRequestKeepsTheDefaults) {
  struct Case {
    const char* name;
    std::string faults;  // empty: none
    std::string answer;  // of the service when it answers
  } cases[] = {
      {"unavailable", std::string("{\"") + kAppInfoPath + "\": {\"status\": 503}}", ""},
      {"refused signature", "", ""},
      {"not JSON", "", "<html>"},
      {"status not 200", "", R"({"status": 500, "data": {"displayName": "X", "iconName": "x"}})"},
      {"status not a number", "", R"({"status": "200", "data": {"displayName": "X"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    box_ = world().NewSandbox();
    if (!c.faults.empty()) {
      ASSERT_TRUE(world().server().SetFaults(c.faults));
    }
    if (!c.answer.empty()) {
      ASSERT_TRUE(world().server().SetServiceAnswer("appinfo", c.answer));
    }
    if (std::string(c.name) == "refused signature") {
      ASSERT_TRUE(world().server().SetServiceTokens(
          "appinfo", {{"appinfo_token", "00000000000000000000000000000000"}}));
    }
    ASSERT_EQ(Install({InstallerWorld::SetupProgram(), "-slient"}), 0) << output_;
    if (std::string(c.name) == "refused signature") {
      ASSERT_TRUE(world().server().SetServiceTokens(
          "appinfo", {{"appinfo_token", "0123456789ABCDEF0123456789ABCDEF"}}));
    }
    const std::string dir = InstallDirText();
    auto entry = ParseDesktopEntry(ReadFileText(box_.desktop / "Telvane.desktop").value_or(""));
    EXPECT_EQ(entry["Name"], "Telvane");
    EXPECT_EQ(entry["Icon"], dir + ".ico");
    EXPECT_EQ(IcoProblems(ReadFileText(dir + ".ico").value_or("")), "");
    EXPECT_EQ(RegistryText(RegistryRoot::ClassesRoot, "vorta", "displayName"),
              std::optional<std::string>("Telvane"));
    EXPECT_EQ(RegistryText(RegistryRoot::ClassesRoot, "vorta", "iconName"),
              std::optional<std::string>(""));
    EXPECT_EQ(
        RegistryText(RegistryRoot::LocalMachine, "SOFTWARE\\Telvane\\Apps\\vorta", "DisplayIcon"),
        std::optional<std::string>(dir + "TelvaneClient"));
    EXPECT_EQ(ClientRecord(), std::vector<std::string>{fs::canonical(box_.installDir).string()});
  }
}

// An install directory with blanks starts exactly the client, never a program at a prefix of
// its path, and the URL protocol command keeps the path whole.
TEST_F(CompletionTest, InstallDirectoryWithBlanksStartsExactlyTheClient) {
  box_ = world().NewSandbox("Program Files");
  // What a split command line would run instead: <root>/Program
  const fs::path trap = box_.root / "Program";
  const fs::path trapRecord = box_.root / "prefix-started";
  std::ofstream(trap) << "#!/bin/sh\ntouch '" << trapRecord.string() << "'\n";
  fs::permissions(trap, fs::perms::owner_all, fs::perm_options::add);

  ASSERT_EQ(Install({InstallerWorld::SetupProgram(), "-slient"}), 0) << output_;
  const std::string dir = InstallDirText();
  ASSERT_NE(dir.find("Program Files"), std::string::npos);
  EXPECT_EQ(world().CompareInstall(box_.installDir), std::vector<std::string>{});
  EXPECT_EQ(ClientRecord(), std::vector<std::string>{fs::canonical(box_.installDir).string()});
  EXPECT_FALSE(fs::exists(trapRecord));
  EXPECT_EQ(RegistryText(RegistryRoot::ClassesRoot, "vorta\\shell\\open\\command", ""),
            std::optional<std::string>("\"" + dir + "TelvaneClient\" \"%1\""));
  auto entry = ParseDesktopEntry(ReadFileText(box_.desktop / "Telvane.desktop").value_or(""));
  EXPECT_EQ(SplitExec(entry["Exec"]), std::vector<std::string>{dir + "TelvaneClient"});
}

// With an application name from the file name, the icon and the second image are downloaded by
// the icon name, which goes into the URL as one encoded path segment.
TEST_F(CompletionTest, NamedInstallerDownloadsTheIconAndImage) {
  const fs::path images = world().WwwRoot() / "images";
  fs::create_directories(images);
  std::ofstream(images / "my game.ico", std::ios::binary) << "icon bytes";
  std::ofstream(images / "my game.png", std::ios::binary) << "image bytes";
  ASSERT_TRUE(world().server().SetServiceAnswer("appinfo", AppInfoAnswer("My Game", "my game")));
  const fs::path setup = InstallerWorld::NamedSetupProgram(box_, "TelvaneSetup@name=mygame@.exe");
  ASSERT_EQ(Install({setup.string(), "-slient"}), 0) << output_;

  const fs::path installDir = box_.systemRoot / "opt" / "Telvane" / "mygame";
  const std::string dir = installDir.string() + "/";
  EXPECT_EQ(ReadFileText(dir + "my game.ico"), std::optional<std::string>("icon bytes"));
  EXPECT_EQ(ReadFileText(dir + "my game.png"), std::optional<std::string>("image bytes"));
  EXPECT_EQ(CountRequests("GET", "/images/my game.ico"), 1);
  EXPECT_EQ(CountRequests("GET", "/images/my game.png"), 1);
  EXPECT_EQ(RegistryText(RegistryRoot::ClassesRoot, "mygame", "AppName"),
            std::optional<std::string>("mygame"));
  EXPECT_EQ(ReadFileText(dir + "telvane.app"), std::optional<std::string>("mygame"));
  EXPECT_TRUE(fs::exists(box_.applications / "telvane-url-mygame.desktop"));
  EXPECT_EQ(ClientRecord(), std::vector<std::string>{fs::canonical(installDir).string()});
}

// The icon and the second image are read up to their bounds. An answer over it (declared or
// endless) ends that download after one request with at most the bound in the file, and the
// install goes on to its end as after any failed download; the other file is saved whole.
TEST_F(CompletionTest, IconOrImageOverItsBoundEndsOnlyThatDownload) {
  const fs::path images = world().WwwRoot() / "images";
  fs::create_directories(images);
  std::ofstream(images / "my game.ico", std::ios::binary) << "icon bytes";
  std::ofstream(images / "my game.png", std::ios::binary) << "image bytes";
  struct Case {
    std::string path;  // the oversized one
    std::string file;  // where it is saved
    std::int64_t bound;
    std::string other;  // the one served whole
    std::string otherFile;
    std::string otherBody;
  };
  const Case cases[] = {
      {"/images/my game.ico", "my game.ico", InstallCompletion::kIconMaxBytes,
       "/images/my game.png", "my game.png", "image bytes"},
      {"/images/my game.png", "my game.png", InstallCompletion::kImageMaxBytes,
       "/images/my game.ico", "my game.ico", "icon bytes"},
  };
  for (const Case& c : cases) {
    for (const Oversize kind : {Oversize::kEndless, Oversize::kDeclared}) {
      SCOPED_TRACE(c.path + ": " + OversizeName(kind));
      box_ = world().NewSandbox();
      ASSERT_TRUE(
          world().server().SetServiceAnswer("appinfo", AppInfoAnswer("My Game", "my game")));
      ASSERT_TRUE(world().server().SetFaults(OversizedAnswerPlan(c.path, kind, c.bound)));
      const fs::path setup =
          InstallerWorld::NamedSetupProgram(box_, "TelvaneSetup@name=mygame@.exe");
      ASSERT_EQ(Install({setup.string(), "-slient"}), 0) << output_;

      const fs::path installDir = box_.systemRoot / "opt" / "Telvane" / "mygame";
      const std::string dir = installDir.string() + "/";
      const auto requests = world().server().RequestsFor(c.path);
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_LT(requests[0].bytes, c.bound + kSocketSlack);
      EXPECT_LE(ReadFileText(dir + c.file).value_or("").size(), static_cast<std::size_t>(c.bound));
      EXPECT_EQ(ReadFileText(dir + c.otherFile), std::optional<std::string>(c.otherBody));
      EXPECT_EQ(CountRequests("GET", c.other), 1);
      EXPECT_EQ(ReadFileText(dir + "telvane.app"), std::optional<std::string>("mygame"));
      EXPECT_EQ(ClientRecord(), std::vector<std::string>{fs::canonical(installDir).string()});
    }
  }
}

// An application name from the file name that cannot be a key of its own is never registered: an
// empty one would address the classes root itself (and overwrite the per-machine parent key), a
// separator would reach a key below another one. The install goes into the chosen directory, the
// client starts, and one line says why nothing was registered.
TEST_F(CompletionTest, ApplicationNameThatIsNoKeyNameIsNotRegistered) {
  struct Case {
    const char* fileName;
    std::string appName;
  } cases[] = {
      {"TelvaneSetup@name=@=x@.exe", ""},
      {"TelvaneSetup@name=a\\b@=x@.exe", "a\\b"},
      {"TelvaneSetup@name=..@=x@.exe", ".."},
  };
  const RegistryRoot classes = RegistryRoot::ClassesRoot;
  const RegistryRoot machine = RegistryRoot::LocalMachine;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    box_ = world().NewSandbox();
    const fs::path setup = InstallerWorld::NamedSetupProgram(box_, c.fileName);
    ASSERT_EQ(Install({setup.string(), "-slient"}), 0) << output_;
    EXPECT_NE(output_.find("application name is not a usable key name"), std::string::npos)
        << output_;
    const fs::path chosen = box_.systemRoot / "opt" / "Telvane";
    EXPECT_EQ(world().CompareInstall(chosen), std::vector<std::string>{}) << output_;
    EXPECT_EQ(ClientRecord(), std::vector<std::string>{fs::canonical(chosen).string()});

    for (const std::string& key :
         {std::string(), std::string("a"), c.appName, std::string("shell\\open\\command"),
          c.appName + "\\shell\\open\\command"}) {
      for (const char* value : {"", "URL Protocol", "AppName", "Version", "displayName"}) {
        EXPECT_EQ(RegistryText(classes, key, value), std::nullopt) << key << " " << value;
      }
    }
    for (const std::string& key :
         {std::string("SOFTWARE\\Telvane\\Apps"), std::string("SOFTWARE\\Telvane\\Apps\\a"),
          MachineKey(c.appName)}) {
      for (const char* value : {"DisplayName", "InstallLocation", "ProgramPath", "Publisher"}) {
        EXPECT_EQ(RegistryText(machine, key, value), std::nullopt) << key << " " << value;
      }
    }
    EXPECT_EQ(FilesUnder(box_.applications), std::set<std::string>{});
    EXPECT_EQ(ReadFileText(chosen / "telvane.app"), std::optional<std::string>(c.appName));
  }
}

// Hostile application information: names that would lead out of the install directory or break
// the launcher file. Nothing is written outside the places the install writes to.
TEST_F(CompletionTest, HostileAppInfoWritesNothingOutsideItsPlaces) {
  struct Case {
    const char* name;
    std::string displayName;
    std::string iconName;
  } cases[] = {
      {"icon name climbs out", "Telvane", "../../x"},
      {"icon name with a separator", "Telvane", "a/b"},
      {"icon name dot-dot", "Telvane", ".."},
      {"icon name with a line break", "Telvane", "x\ny"},
      {"icon name too long", "Telvane", std::string(129, 'i')},
      {"display name with a line break", "Evil\nExec=/bin/false", "telvane"},
      {"display name climbs out", "../../evil", "telvane"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    box_ = world().NewSandbox();
    ASSERT_TRUE(
        world().server().SetServiceAnswer("appinfo", AppInfoAnswer(c.displayName, c.iconName)));
    const fs::path setup = InstallerWorld::NamedSetupProgram(box_, "TelvaneSetup@name=mygame@.exe");
    const std::set<std::string> before = FilesUnder(box_.root);
    ASSERT_EQ(Install({setup.string(), "-slient"}), 0) << output_;
    const fs::path installDir = box_.systemRoot / "opt" / "Telvane" / "mygame";
    EXPECT_EQ(ClientRecord(), std::vector<std::string>{fs::canonical(installDir).string()});

    const std::string allowed[] = {
        fs::relative(installDir, box_.root).string() + "/",
        fs::relative(box_.desktop, box_.root).string() + "/",
        fs::relative(box_.applications, box_.root).string() + "/",
        fs::relative(box_.systemRoot / "var" / "lib" / "telvane", box_.root).string() + "/",
        "home/.config/",
        "home/.local/state/",
        "tmp/",
        "runtime/",
        "helpers.log",
        "home/client-started",
    };
    for (const std::string& file : FilesUnder(box_.root)) {
      if (before.count(file) != 0) continue;
      const bool inPlace = std::any_of(std::begin(allowed), std::end(allowed), [&](const auto& a) {
        return file.compare(0, a.size(), a) == 0;
      });
      EXPECT_TRUE(inPlace) << "written outside: " << file;
    }
    // A refused icon name counts as missing.
    const bool iconUsable = c.iconName == "telvane";
    EXPECT_EQ(RegistryText(RegistryRoot::ClassesRoot, "mygame", "iconName"),
              std::optional<std::string>(iconUsable ? c.iconName : ""));
    // Any launcher written keeps its one Exec line pointing at the client.
    for (const std::string& file : FilesUnder(box_.desktop)) {
      std::string problems;
      auto entry = ParseDesktopEntry(ReadFileText(box_.desktop / file).value_or(""), &problems);
      EXPECT_EQ(problems, "") << file;
      EXPECT_EQ(SplitExec(entry["Exec"]),
                std::vector<std::string>{installDir.string() + "/TelvaneClient"});
      EXPECT_EQ(entry["Name"], c.displayName);
    }
  }
}

}  // namespace
}  // namespace telvane::test
