// The completion's own parts: the server-given icon name and its URLs, the application-information
// answer, the icon file from the program's resources, the install report body and the registry
// entries with the marker file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/IconResource.h"
#include "platform/PathRules.h"
#include "platform/Registry.h"
#include "tests/platform/ScopedEnv.h"
#include "tests/support/FileContent.h"
#include "tests/support/TempDir.h"
#include "ui/AppInfoAnswer.h"
#include "ui/AppRegistration.h"
#include "ui/IconFile.h"
#include "ui/InstallReport.h"
#include "ui/ServerIconName.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;

using test::ReadFile;

TEST(ServerIconNameTest, OnlyPlainShortNamesAreUsable) {
  struct Case {
    std::string name;
    bool usable;
  } cases[] = {
      {"telvane", true},
      {"my game", true},
      {"a.b", true},
      {".hidden", true},
      {std::string(128, 'x'), true},
      {std::string(129, 'x'), false},
      {"", false},
      {".", false},
      {"..", false},
      {"../../x", false},
      {"a/b", false},
      {"a\\b", false},
      {"x\ny", false},
      {"x\ty", false},
      {std::string("x\x7f", 2), false},
      {std::string("x\0y", 3), false},
      {"游戏", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsUsableIconName(c.name), c.usable) << c.name;
  }
  // Names that Windows reads as a device, trims or takes for a stream: refused where Windows
  // names apply, plain names elsewhere.
  for (const char* name : {"nul", "CON.x", "com1", "trail.", "blank ", "a:b", "what?"}) {
    EXPECT_EQ(IsUsableIconName(name), !PathRules::WindowsNames()) << name;
  }
}

TEST(ServerIconNameTest, NameIsOneEncodedSegmentOfTheUrl) {
  struct Case {
    std::string format;
    std::string name;
    std::string url;  // empty: the format is refused
  } cases[] = {
      {"https://h/images/%s.ico", "telvane", "https://h/images/telvane.ico"},
      {"https://h/images/%s.ico", "my game", "https://h/images/my%20game.ico"},
      {"https://h/images/%s", "a?b#c&d", "https://h/images/a%3Fb%23c%26d"},
      {"https://h/images/%s", "100%", "https://h/images/100%25"},
      {"https://h/images/%s", "a+b~c_d-e", "https://h/images/a%2Bb~c_d-e"},
      {"https://h/images/%s", "游", "https://h/images/%E6%B8%B8"},
      {"https://h/images/%s", "", "https://h/images/"},
      {"https://h/%%/%s", "x", "https://h/%/x"},
      {"https://h/images/", "x", ""},
      {"https://h/%s/%s", "x", ""},
      {"https://h/%d/%s", "x", ""},
      {"https://h/%s%", "x", ""},
      {"https://h/%n%s", "x", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatIconUrl(c.format, c.name), c.url) << c.format << " " << c.name;
  }
}

// The names stay UTF-8 whatever the process's character set (the test runs in its "C" locale, or
// under Windows' ANSI code page): no character is lost before the system calls that take them.
TEST(AppInfoAnswerTest, ReadsBothNamesFromAGoodAnswer) {
  struct Case {
    const char* name;
    std::string answer;
    bool read;
    std::string displayName;  // after the call (starts as "Telvane")
    std::string iconName;     // after the call (starts as "")
  } cases[] = {
      {"good", R"({"status":200,"data":{"displayName":"Vorta","iconName":"vorta"}})", true, "Vorta",
       "vorta"},
      {"status with a fraction", R"({"status":200.5,"data":{"displayName":"V","iconName":"v"}})",
       true, "V", "v"},
      {"missing members", R"({"status":200,"data":{}})", true, "", ""},
      {"no data", R"({"status":200})", true, "", ""},
      {"members not text", R"({"status":200,"data":{"displayName":5,"iconName":[1]}})", true, "",
       ""},
      {"hostile icon name", R"({"status":200,"data":{"displayName":"V","iconName":"../../x"}})",
       true, "V", ""},
      {"icon name with a control character",
       R"({"status":200,"data":{"displayName":"V","iconName":"a\u0001b"}})", true, "V", ""},
      {"display name kept as given", R"({"status":200,"data":{"displayName":"A\nB"}})", true,
       "A\nB", ""},
      {"UTF-8 names", R"({"status":200,"data":{"displayName":"游戏","iconName":"图标"}})", true,
       "游戏", "图标"},
      {"names beyond the basic plane",
       R"({"status":200,"data":{"displayName":"\ud83c\udfae Caf\u00e9","iconName":"i"}})", true,
       "\xF0\x9F\x8E\xAE Caf\xC3\xA9", "i"},
      {"up to a zero character", R"({"status":200,"data":{"displayName":"A\u0000B"}})", true, "A",
       ""},
      {"other status", R"({"status":404,"data":{"displayName":"V","iconName":"v"}})", false,
       "Telvane", ""},
      {"status as text", R"({"status":"200","data":{"displayName":"V"}})", false, "Telvane", ""},
      {"no status", R"({"data":{"displayName":"V"}})", false, "Telvane", ""},
      {"not an object", R"([200])", false, "Telvane", ""},
      {"not JSON", "<html>", false, "Telvane", ""},
      {"empty", "", false, "Telvane", ""},
      {"nested too deep", std::string(100, '[') + std::string(100, ']'), false, "Telvane", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string displayName = "Telvane";
    std::string iconName;
    EXPECT_EQ(ReadAppInfoAnswer(c.answer, displayName, iconName), c.read);
    EXPECT_EQ(displayName, c.displayName);
    EXPECT_EQ(iconName, c.iconName);
  }
}

std::uint32_t Le(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

// The file holds the header, the directory built from the group and the image bytes, in order.
TEST(IconFileTest, GroupBecomesAnIconFile) {
  test::TempDir dir;
  const fs::path path = dir.path() / "app.ico";
  ASSERT_TRUE(WriteIconFile(path.string(), 129));
  const std::string file = ReadFile(path);

  ResourceBytes group;
  ASSERT_TRUE(FindIconGroupResource(129, group));
  ASSERT_EQ(group.size, 6u + 14u);
  ResourceBytes image;
  ASSERT_TRUE(FindIconImageResource(static_cast<int>(group.data[18] | group.data[19] << 8), image));

  ASSERT_EQ(file.size(), 6 + 16 + image.size);
  EXPECT_EQ(Le(file, 0, 2), 0u);
  EXPECT_EQ(Le(file, 2, 2), 1u);
  EXPECT_EQ(Le(file, 4, 2), 1u);
  EXPECT_EQ(file.substr(6, 8), std::string(reinterpret_cast<const char*>(group.data) + 6, 8));
  EXPECT_EQ(Le(file, 6, 1), 64u);
  EXPECT_EQ(Le(file, 7, 1), 64u);
  EXPECT_EQ(Le(file, 12, 2), 32u);
  EXPECT_EQ(Le(file, 14, 4), image.size);
  EXPECT_EQ(Le(file, 18, 4), 22u);
  EXPECT_EQ(file.substr(22), std::string(reinterpret_cast<const char*>(image.data), image.size));
  // A 64 x 64, 32-bit bitmap with its mask.
  EXPECT_EQ(Le(file, 22, 4), 40u);
  EXPECT_EQ(Le(file, 26, 4), 64u);
  EXPECT_EQ(Le(file, 30, 4), 128u);
  EXPECT_EQ(Le(file, 36, 2), 32u);
  EXPECT_EQ(image.size, 40u + 64 * 64 * 4 + 8 * 64);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

// A failure leaves no file behind, and never a part of one; an older file stays as it was.
TEST(IconFileTest, FailureLeavesNoPartialFile) {
  test::TempDir dir;
  EXPECT_FALSE(WriteIconFile((dir.path() / "none.ico").string(), 130));
  EXPECT_FALSE(WriteIconFile((dir.path() / "missing" / "app.ico").string(), 129));
  EXPECT_TRUE(fs::is_empty(dir.path()));

  const fs::path old = dir.path() / "old.ico";
  std::ofstream(old) << "old";
  EXPECT_FALSE(WriteIconFile(old.string(), 130));
  EXPECT_EQ(ReadFile(old), "old");
  // A folder that refuses new names (not when running as root, which ignores modes).
  if (geteuid() != 0) {
    const fs::path closed = dir.path() / "closed";
    fs::create_directories(closed);
    fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(WriteIconFile((closed / "app.ico").string(), 129));
    fs::permissions(closed, fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(closed));
  }
}

TEST(InstallReportTest, BodyIsTheStyledDocument) {
  EXPECT_EQ(InstallReportBody("vorta", "0A-1B-2C-3D-4E-5F"),
            "{\n"
            "   \"data\" : {\n"
            "      \"appName\" : \"vorta\",\n"
            "      \"mac\" : \"0A-1B-2C-3D-4E-5F\"\n"
            "   },\n"
            "   \"install\" : 1\n"
            "}\n");
  // Text from outside stays inside its string.
  const std::string body = InstallReportBody("a\"b\n", "x");
  EXPECT_NE(body.find("\"appName\" : \"a\\\"b\\n\""), std::string::npos) << body;
}

class AppRegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("TELVANE_SYSTEM_ROOT", (dir_.path() / "root").string());
    values_.appName = "vorta";
    values_.fileParams[0] = "default";
    values_.fileParams[1] = "none";
    values_.fileParams[2] = "beta";
    values_.fileParams[3] = "0";
    values_.displayName = "Telvane";
    values_.installDir = (dir_.path() / "Program Files" / "vorta").string() + "/";
    values_.clientExePath = values_.installDir + "TelvaneClient";
    values_.iconPath = values_.installDir + "telvane.ico";
    fs::create_directories(values_.installDir);
  }

  static std::string Text(RegistryRoot root, const std::string& key, const char* name) {
    char buffer[4096] = {};
    if (!RegReadValue(root, key.c_str(), name, buffer, sizeof buffer - 1)) return "<missing>";
    return buffer;
  }

  test::TempDir dir_;
  test::ScopedEnv env_;
  RegistrationValues values_;
};

TEST_F(AppRegistrationTest, UrlProtocolCommandQuotesTheWholePath) {
  EXPECT_EQ(UrlProtocolCommand("D:\\Games\\vorta\\TelvaneClient.exe"),
            "\"D:\\Games\\vorta\\TelvaneClient.exe\" \"%1\"");
  EXPECT_EQ(UrlProtocolCommand("/opt/Program Files/vorta/TelvaneClient"),
            "\"/opt/Program Files/vorta/TelvaneClient\" \"%1\"");
  // A percent sign in the path is the path's own.
  EXPECT_EQ(UrlProtocolCommand("/opt/100%s/c"), "\"/opt/100%s/c\" \"%1\"");
}

TEST_F(AppRegistrationTest, EntriesAndMarkerFile) {
  WriteUrlProtocolEntries(values_);
  const RegistryRoot classes = RegistryRoot::ClassesRoot;
  EXPECT_EQ(Text(classes, "vorta", nullptr), "URL:vorta");
  EXPECT_EQ(Text(classes, "vorta", "Param3"), "beta");
  EXPECT_EQ(Text(classes, "vorta", "iconName"), "");
  EXPECT_EQ(Text(classes, "VORTA\\Shell\\Open\\Command", nullptr),
            "\"" + values_.clientExePath + "\" \"%1\"");

  // Without an icon name the client itself is the icon.
  const std::string key = MachineKeyPath("vorta");
  WriteMachineEntries(key, values_);
  EXPECT_EQ(Text(RegistryRoot::LocalMachine, key, "DisplayIcon"), values_.clientExePath);
  values_.iconName = "telvane";
  WriteMachineEntries(key, values_);
  EXPECT_EQ(Text(RegistryRoot::LocalMachine, key, "DisplayIcon"), values_.iconPath);
  EXPECT_EQ(Text(RegistryRoot::LocalMachine, key, "InstallLocation"), values_.installDir);

  ASSERT_TRUE(WriteMarkerFile(values_));
  EXPECT_EQ(ReadFile(values_.installDir + "telvane.app"), "vorta");
  // Written whole: only the marker itself is in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(values_.installDir), fs::directory_iterator()), 1);
  values_.installDir += "missing/";
  EXPECT_FALSE(WriteMarkerFile(values_));
}

TEST_F(AppRegistrationTest, InstalledPackageIsRecordedAndOnlyPlainNumbersReadBack) {
  const auto read = [](const std::string& name) {
    const InstalledPackage p = ReadInstalledPackage(name);
    return std::make_pair(p.version, p.issued);
  };
  using Pair = std::pair<std::uint64_t, std::int64_t>;
  EXPECT_EQ(read("vorta"), Pair(0, 0));  // nothing installed yet
  // The largest version and issue time a signature document carries.
  ASSERT_TRUE(WriteInstalledPackage("vorta", {9223372036854775807u, 9223372036854775807}));
  const std::string key = MachineKeyPath("vorta");
  EXPECT_EQ(Text(RegistryRoot::LocalMachine, key, "PackageVersion"), "9223372036854775807");
  EXPECT_EQ(Text(RegistryRoot::LocalMachine, key, "PackageIssued"), "9223372036854775807");
  EXPECT_EQ(read("vorta"), Pair(9223372036854775807u, 9223372036854775807));
  ASSERT_TRUE(WriteInstalledPackage("vorta", {7, 1765900000}));
  EXPECT_EQ(read("vorta"), Pair(7, 1765900000));
  EXPECT_EQ(read("other"), Pair(0, 0));

  // A value this installer did not write counts as none, never as a large or wrapped number.
  const auto store = [&](const char* member, const std::string& text) {
    return RegWriteValue(RegistryRoot::LocalMachine, key.c_str(), member, kRegSz, text.c_str(),
                         static_cast<std::uint32_t>(text.size() + 1));
  };
  for (const char* stored : {"", "-1", "+3", "7 ", "0x10", "99999999999999999999", "12a"}) {
    // A version that is not a number takes its issue time with it.
    ASSERT_TRUE(store("PackageIssued", "1765900000"));
    ASSERT_TRUE(store("PackageVersion", stored));
    EXPECT_EQ(read("vorta").first, 0u) << stored;
    EXPECT_EQ(read("vorta").second, 0) << stored;
  }
  for (const char* stored : {"-1", "1e9", "9223372036854775808", "9999999999999999999", "x"}) {
    // An issue time that is not a number (or beyond what a document carries) is unknown.
    ASSERT_TRUE(store("PackageVersion", "7"));
    ASSERT_TRUE(store("PackageIssued", stored));
    EXPECT_EQ(read("vorta"), Pair(7, 0)) << stored;
  }
  // A name that is never registered has no version.
  EXPECT_FALSE(WriteInstalledPackage("a\\b", {3, 1}));
  EXPECT_EQ(read("a\\b"), Pair(0, 0));
}

}  // namespace
}  // namespace telvane
