// The manifest reader: what a valid manifest yields, and every malformed or hostile manifest
// (committed fixtures) refused as a whole.
#include <gtest/gtest.h>

#include "engine/PackageManifest.h"
#include "platform/PathRules.h"
#include "tests/engine/EngineTestFiles.h"

namespace telvane {
namespace {

bool Parse(const std::string& body, std::vector<ManifestEntry>& entries) {
  std::string error;
  return PackageManifest::Parse(body, entries, error);
}

// Builds one file element. dir is inserted as ready markup while the other values are wrapped
// here, so a caller can pass an empty dir element, a filled one or one with something nested in
// it. Nothing is escaped: an ampersand has to be given as its entity.
std::string File(const std::string& dir, const std::string& name, const std::string& md5,
                 const std::string& url, const std::string& size) {
  return "<file>" + dir + "<name>" + name + "</name><md5>" + md5 + "</md5><url>" + url +
         "</url><size>" + size + "</size></file>";
}

// Checks how path is put together: dir and name are joined as they stand, so "bin/" and "x.dll"
// give "bin/x.dll", and the slash has to come from dir. An empty dir, in either spelling, adds
// nothing, and a name may itself hold folders, as in "sub/inner.txt".
TEST(PackageManifest, ReadsEntriesInDocumentOrder) {
  const std::string body =
      "<?xml version=\"1.0\"?>\n<packagemanifest>\n"
      "  <comment>other elements are skipped</comment>\n  " +
      File("<dir>bin/</dir>", "x.dll", "0123456789abcdef0123456789abcdef", "https://h/p/bin/",
           "1234") +
      "\n  " +
      File("<dir/>", "readme.txt", "ABCDEF0123456789abcdef0123456789", "https://h/p/", "0") +
      "\n  " +
      File("<dir></dir>", "sub/inner.txt", "00000000000000000000000000000000", "https://h/x",
           "9223372036854775807") +
      "\n  " +
      File("<dir>bin/</dir>", "y &amp; z.dll", "11111111111111111111111111111111",
           "https://h/p/bin/", "3000000000") +
      "\n</packagemanifest>\n";
  std::vector<ManifestEntry> entries;
  ASSERT_TRUE(Parse(body, entries));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].path, "bin/x.dll");
  EXPECT_EQ(entries[0].directory, "bin/");
  EXPECT_EQ(entries[0].md5, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(entries[0].baseUrl, "https://h/p/bin/");
  EXPECT_EQ(entries[0].size, 1234);
  EXPECT_EQ(entries[1].path, "readme.txt");
  EXPECT_EQ(entries[1].directory, "");
  EXPECT_EQ(entries[1].md5, "ABCDEF0123456789abcdef0123456789");  // kept as written
  EXPECT_EQ(entries[2].path, "sub/inner.txt");
  // The largest signed 64-bit number still has to be read without loss.
  EXPECT_EQ(entries[2].size, 9223372036854775807LL);
  EXPECT_EQ(entries[3].path, "bin/y & z.dll");  // entities processed
  EXPECT_EQ(entries[3].size, 3000000000LL);     // over 2 GiB
}

// The reader trims nothing here, so the blank before bin/ and the line feed after x.dll end up in
// the path. The md5 is just "abc" and is accepted, so Parse does not insist on a digest of 32
// digits.
TEST(PackageManifest, WhitespaceAroundTextBelongsToTheText) {
  const std::string body =
      "<packagemanifest><file><dir> bin/</dir><name>x.dll\n</name>"
      "<md5>abc</md5><url> https://h/</url><size>5</size></file>"
      "</packagemanifest>";
  std::vector<ManifestEntry> entries;
  ASSERT_TRUE(Parse(body, entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, " bin/x.dll\n");
  EXPECT_EQ(entries[0].baseUrl, " https://h/");
  // Blanks around a size are not part of a decimal integer.
  std::vector<ManifestEntry> none;
  // The same blank that dir keeps makes a size invalid, and with it the manifest.
  EXPECT_FALSE(Parse(
      "<packagemanifest>" + File("<dir/>", "x", "m", "u", " 5") + "</packagemanifest>", none));
}

TEST(PackageManifest, RootWithoutFilesIsAnEmptyManifest) {
  for (const char* body :
       {"<packagemanifest/>", "<?xml version=\"1.0\"?><packagemanifest>\n</packagemanifest>",
        "<packagemanifest><other/></packagemanifest>"}) {
    // Starts with one entry, so the check for empty shows that Parse clears what the caller passed
    // in.
    std::vector<ManifestEntry> entries(1);
    EXPECT_TRUE(Parse(body, entries)) << body;
    EXPECT_TRUE(entries.empty()) << body;
  }
}

TEST(PackageManifest, RefusesIncompleteElements) {
  // A digest of the usual form, so that the rows using it are refused for the fault they name and
  // not for their md5.
  const std::string ok = "0123456789abcdef0123456789abcdef";
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"no dir element", "<file><name>x</name><md5>m</md5><url>u</url><size>1</size></file>"},
      {"no name element", "<file><dir/><md5>m</md5><url>u</url><size>1</size></file>"},
      {"empty name", File("<dir/>", "", ok, "u", "1")},
      {"empty url", File("<dir/>", "x", ok, "", "1")},
      {"empty size", File("<dir/>", "x", ok, "u", "")},
      {"size with letters", File("<dir/>", "x", ok, "u", "12k")},
      {"size with sign", File("<dir/>", "x", ok, "u", "+12")},
      {"dir holding an element", File("<dir><x/></dir>", "x", ok, "u", "1")},
      {"dir holding a comment first", File("<dir><!--c-->bin/</dir>", "x", ok, "u", "1")},
      {"name is a dot-dot", File("<dir/>", "..", ok, "u", "1")},
      {"dir climbs at its end", File("<dir>bin/..</dir>", "x", ok, "u", "1")},
  };
  for (const auto& c : cases) {
    std::vector<ManifestEntry> entries;
    // A valid element first: the whole manifest is refused, not just the bad element.
    const std::string body =
        "<packagemanifest>" + File("<dir/>", "good", ok, "u", "1") + c.file + "</packagemanifest>";
    EXPECT_FALSE(Parse(body, entries)) << c.name;
    EXPECT_TRUE(entries.empty()) << c.name;
  }
}

class PackageManifestFixtures : public testing::TestWithParam<const char*> {};

// Runs once for each fixture name below. Refusal and a non-empty error are all it requires, so the
// wording of a message can change without touching this test.
TEST_P(PackageManifestFixtures, AreRefused) {
  std::vector<ManifestEntry> entries;
  std::string error;
  EXPECT_FALSE(PackageManifest::Parse(
      test::ReadFile(test::FixturePath(std::string("manifests/") + GetParam())), entries, error));
  EXPECT_FALSE(error.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, PackageManifestFixtures,
    testing::Values("traversal-name.xml", "traversal-dir.xml", "absolute-dir.xml",
                    "absolute-name.xml", "backslash-traversal.xml", "entity-traversal.xml",
                    "missing-size.xml", "negative-size.xml", "huge-size.xml", "empty-digest.xml",
                    "element-in-name.xml", "not-well-formed.xml", "wrong-root.xml",
                    "absolute-name-with-dir.xml", "not-utf8-name.xml", "not-utf8-dir.xml"),
    [](const testing::TestParamInfo<const char*>& p) {
      std::string name = p.param;
      name = name.substr(0, name.find('.'));
      // GoogleTest allows no hyphen in a test name, so absolute-name-with-dir becomes
      // absolute_name_with_dir.
      for (char& c : name) {
        if (c == '-') c = '_';
      }
      return name;
    });

// A path that is not UTF-8 could never be installed (the staged and the extracted path would
// differ); the error names the entry with the bytes escaped, so it prints on one line.
TEST(PackageManifest, NameThatIsNotUtf8IsNamedEscaped) {
  // 0xe9 opens a three-byte UTF-8 sequence but is followed by a line feed, and 0xff occurs nowhere
  // in UTF-8. The doubled backslashes are single ones in the text compared, so the message holds
  // the four characters \xe9 and not the byte.
  const struct {
    const char* fixture;
    const char* error;
  } cases[] = {{"not-utf8-name.xml", "file element 2: name is not UTF-8: data/caf\\xe9\\x0a.bin"},
               {"not-utf8-dir.xml", "file element 1: name is not UTF-8: d\\xff/a.bin"}};
  for (const auto& c : cases) {
    std::vector<ManifestEntry> entries;
    std::string error;
    EXPECT_FALSE(PackageManifest::Parse(
        test::ReadFile(test::FixturePath(std::string("manifests/") + c.fixture)), entries, error));
    EXPECT_EQ(error, c.error);
  }
}

// A slash, a backslash and a colon all end the folder part, so a path that stops at a separator
// yields an empty name.
TEST(PackageManifest, FinalComponentAndConfinement) {
  EXPECT_EQ(PackageManifest::FinalComponent("bin/tools/a.dll"), "a.dll");
  EXPECT_EQ(PackageManifest::FinalComponent("bin\\tools\\a.dll"), "a.dll");
  EXPECT_EQ(PackageManifest::FinalComponent("c:a.dll"), "a.dll");
  EXPECT_EQ(PackageManifest::FinalComponent("a.dll"), "a.dll");
  EXPECT_EQ(PackageManifest::FinalComponent("bin/"), "");

  // A component counts as a parent folder when it is exactly two dots: "..a" is a plain name, and
  // a single dot stays in place. "bin/" is accepted here although FinalComponent finds no file
  // name in it.
  for (const char* good : {"a", "a/b", "a/./b", "..a/..b", "bin/"}) {
    EXPECT_TRUE(PackageManifest::IsConfinedRelativePath(good)) << good;
  }
  // Dots that end a name are no parent folder; Windows refuses such names for their own reason.
  EXPECT_EQ(PackageManifest::IsConfinedRelativePath("..a/b.."), !PathRules::WindowsNames());
  // What counts is the components, not where the path ends up: "a/../b" resolves to b inside the
  // folder and is refused all the same. Backslashes separate components whatever the platform, so
  // "a\..\b" is refused too.
  for (const char* bad : {"", "/a", "\\a", "..", "../a", "a/../b", "a/..", "a\\..\\b"}) {
    EXPECT_FALSE(PackageManifest::IsConfinedRelativePath(bad)) << bad;
  }
}

}  // namespace
}  // namespace telvane
