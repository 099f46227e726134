/*
 * Checks that registering a URL scheme writes a desktop entry for the program and asks xdg-mime to
 * make it the default handler. The fixture moves HOME into a temporary folder and clears
 * XDG_DATA_HOME, so entries land below that folder unless a test chooses another place.
 * HelperStubs records the xdg-mime call, which lets a test compare both the file and the command.
 */
#include "platform/UrlHandler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/platform/HelperStubs.h"
#include "tests/platform/ScopedEnv.h"
#include "tests/support/FileContent.h"
#include "tests/support/TempDir.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;

using test::ReadFile;

class UrlHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("HOME", (dir_.path() / "home").string());
    env_.Unset("XDG_DATA_HOME");
  }
  fs::path Applications() const { return dir_.path() / "home/.local/share/applications"; }

  test::TempDir dir_;
  test::ScopedEnv env_;
};

TEST_F(UrlHandlerTest, SchemesFollowTheUriRules) {
  struct Case {
    std::string scheme;
    bool valid;
  } cases[] = {
      {"vorta", true},
      {"Vorta2", true},
      {"a+b-c.d", true},
      {"", false},
      {"2vorta", false},
      {"-x", false},
      {"vor ta", false},
      {"vor/ta", false},
      {"vor:ta", false},
      {"vorta\n", false},
      {"游戏", false},
      {std::string(64, 'a'), true},
      {std::string(65, 'a'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsUrlScheme(c.scheme), c.valid) << c.scheme;
    // Registration must agree with IsUrlScheme for each case, so a valid scheme really writes an
    // entry here. The last two cases set the length limit: 64 characters pass, 65 do not.
    EXPECT_EQ(RegisterUrlHandler(c.scheme, "/opt/a/client", "A", ""), c.valid) << c.scheme;
  }
}

// The launcher runs exactly the program with the URL as its one argument, and xdg-mime makes it
// the scheme's default handler.
TEST_F(UrlHandlerTest, LauncherAndDefaultHandler) {
  test::HelperStubs stubs(dir_.path(), env_, {"xdg-mime"});
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(RegisterUrlHandler("Vorta", "/opt/Program Files/a\"b$c`d\\e%f/client", "Line\nBreak",
                                 "/opt/x.ico"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "helpers' output stays out";
  // The scheme is lowercased in the file name and the MIME type, so "Vorta" registers as "vorta".
  const fs::path file = Applications() / "telvane-url-vorta.desktop";
  // The program path is escaped twice: quoting puts a backslash before a quote, dollar, backtick
  // or backslash, then the entry's string rules double each backslash. One backslash in the path
  // thus becomes four in the file, and a percent sign becomes two so that it is not read as a
  // field code. The line break in the name is written as backslash and n, so it cannot start a new
  // key.
  EXPECT_EQ(ReadFile(file),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Line\\nBreak\n"
            "Exec=\"/opt/Program Files/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f/client\" %u\n"
            "Icon=/opt/x.ico\nMimeType=x-scheme-handler/vorta;\nNoDisplay=true\nTerminal=false\n");
  EXPECT_EQ(stubs.Runs(), std::vector<std::string>{"xdg-mime [default] [telvane-url-vorta.desktop] "
                                                   "[x-scheme-handler/vorta]"});
  // One entry in the folder means that no temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(Applications()), fs::directory_iterator()), 1);
}

TEST_F(UrlHandlerTest, FollowsXdgDataHomeAndWorksWithoutXdgMime) {
  env_.Set("XDG_DATA_HOME", (dir_.path() / "data").string());
  // PATH names a folder that was never created, so xdg-mime cannot be found; registration still
  // succeeds with the entry alone.
  env_.Set("PATH", (dir_.path() / "empty").string());
  ASSERT_TRUE(RegisterUrlHandler("vorta", "/opt/a/client", "", ""));
  const std::string entry = ReadFile(dir_.path() / "data/applications/telvane-url-vorta.desktop");
  // An empty display name falls back to the scheme, and an empty icon leaves the Icon line out.
  EXPECT_NE(entry.find("Name=vorta\n"), std::string::npos) << entry;
  EXPECT_EQ(entry.find("Icon="), std::string::npos) << entry;
  // A relative XDG_DATA_HOME is ignored, as the base directory rules say.
  env_.Set("XDG_DATA_HOME", "relative");
  EXPECT_EQ(GetUserApplicationsFolder(), (dir_.path() / "home/.local/share/applications").string());
}

TEST_F(UrlHandlerTest, UnwritableFolderFails) {
  fs::create_directories(dir_.path() / "home/.local/share");
  std::ofstream(dir_.path() / "home/.local/share/applications") << "a file in the way";
  EXPECT_FALSE(RegisterUrlHandler("vorta", "/opt/a/client", "A", ""));
  EXPECT_FALSE(RegisterUrlHandler("vorta", "", "A", ""));
}

}  // namespace
}  // namespace telvane
