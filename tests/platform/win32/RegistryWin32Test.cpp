// The registry layer against the system's own registry, read back through the wide registry
// functions in the 32-bit view the layer promises.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/Registry.h"
#include "platform/TextConversion.h"
#include "platform/WideText.h"

namespace telvane {
namespace {

// A key of its own for each test, removed with everything below it afterwards.
class RegistryWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test name and process id give a key such as
    // Software\TelvaneTest\NumbersKeepTheirType-1234, so tests and overlapping runs do not share
    // values.
    key_ = std::string("Software\\TelvaneTest\\") + info->name() + "-" +
           std::to_string(GetCurrentProcessId());
  }
  void TearDown() override {
    // The tests write below different roots, so cleanup tries each root in both views. A root that
    // cannot be opened with full access is skipped, and deleting a key that does not exist simply
    // fails.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT}) {
      for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
        HKEY parent = nullptr;
        if (RegOpenKeyExA(root, "", 0, KEY_ALL_ACCESS | view, &parent) != ERROR_SUCCESS) continue;
        RegDeleteTreeA(parent, key_.c_str());
        RegDeleteTreeA(parent, ("Classes\\" + Leaf()).c_str());
        RegCloseKey(parent);
      }
    }
    HKEY classes = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "", 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &classes) ==
        ERROR_SUCCESS) {
      // The class test creates its key directly below the classes root under the leaf name alone,
      // which deleting key_ does not reach.
      RegDeleteTreeA(classes, Leaf().c_str());
      RegCloseKey(classes);
    }
  }

  std::string Leaf() const { return key_.substr(key_.rfind('\\') + 1); }

  // The value as the system stores it, read through the wide function.
  static bool QueryWide(HKEY root, const std::string& key, const wchar_t* name, REGSAM view,
                        DWORD& type, std::wstring& text) {
    HKEY handle = nullptr;
    // The view flag picks the 32-bit or the 64-bit side of the registry, so a test can ask each
    // side separately.
    if (RegOpenKeyExW(root, Utf8ToWide(key).c_str(), 0, KEY_READ | view, &handle) != ERROR_SUCCESS)
      return false;
    wchar_t buffer[512] = {};
    // The size is in bytes: 1024 less 2 gives 1022. The last character is held back and stays
    // zero.
    DWORD size = sizeof buffer - sizeof(wchar_t);
    const LONG rc =
        RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(handle);
    if (rc != ERROR_SUCCESS) return false;
    // The byte count includes the stored terminator: "default one" takes 24 bytes and gives 12
    // characters, the last a zero. Callers therefore append L'\0' to the text they expect.
    text.assign(buffer, size / sizeof(wchar_t));
    return true;
  }

  // Passes the size with the terminator, so "x" is written as two bytes.
  static bool WriteText(RegistryRoot root, const std::string& key, const char* name,
                        const std::string& text) {
    return RegWriteValue(root, key.c_str(), name, kRegSz, text.c_str(),
                         static_cast<std::uint32_t>(text.size() + 1));
  }

  std::string key_;
};

TEST_F(RegistryWin32Test, TextValuesAreStoredAsTheSystemsWideStrings) {
  ASSERT_TRUE(RegCreateKey(RegistryRoot::CurrentUser, (key_ + "\\a\\b").c_str()))
      << "intermediate keys are created";
  const std::string sub = key_ + "\\a\\b";
  // UTF-8 text is stored as its UTF-16 form whatever the ANSI code page: Chinese, Latin and a
  // character beyond the basic plane.
  const std::string utf8 = "Telvane \xE5\xAE\x89\xE8\xA3\x85 \xC3\xA9 \xF0\x9F\x8E\xAE";
  // The last character is one code point but two UTF-16 units, D83C and DFAE, and four bytes in
  // UTF-8. A conversion that handled units singly would spoil it.
  const std::wstring utf16 = L"Telvane \u5B89\u88C5 \u00E9 \U0001F3AE";
  ASSERT_TRUE(WriteText(RegistryRoot::CurrentUser, sub, "DisplayName", utf8));
  // A text that is not UTF-8 is read in the ANSI code page, as the narrow functions read it.
  const std::string ansi = Utf8ToAnsi("Telvane \xC3\xA9 setup");
  // If these bytes happened to be valid UTF-8, the write below would not exercise the fallback to
  // the ANSI code page.
  ASSERT_FALSE(IsUtf8(ansi)) << "every ANSI code page here writes the e-acute in non-UTF-8 bytes";
  ASSERT_TRUE(WriteText(RegistryRoot::CurrentUser, sub, "AnsiName", ansi));
  // A null name addresses the default value of the key.
  ASSERT_TRUE(WriteText(RegistryRoot::CurrentUser, sub, nullptr, "default one"));
  // Null data with size 0 stands for an empty text; the check further down expects a lone
  // terminator to be stored for it.
  ASSERT_TRUE(
      RegWriteValue(RegistryRoot::CurrentUser, sub.c_str(), "URL Protocol", kRegSz, nullptr, 0));
  // Key and value names beyond ASCII too.
  const std::string chineseKey = sub + "\\\xE5\xAE\x89\xE8\xA3\x85";
  ASSERT_TRUE(RegCreateKey(RegistryRoot::CurrentUser, chineseKey.c_str()));
  ASSERT_TRUE(WriteText(RegistryRoot::CurrentUser, chineseKey, "\xE5\x90\x8D", utf8));

  DWORD type = 0;
  std::wstring text;
  // The name is given in lower case on purpose, since the registry compares value names without
  // regard to case.
  ASSERT_TRUE(QueryWide(HKEY_CURRENT_USER, sub, L"displayname", KEY_WOW64_32KEY, type, text));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(text, utf16 + L'\0') << "stored with its terminating zero";
  ASSERT_TRUE(QueryWide(HKEY_CURRENT_USER, sub, L"AnsiName", KEY_WOW64_32KEY, type, text));
  EXPECT_EQ(text, AnsiToWide(ansi) + L'\0');
  ASSERT_TRUE(QueryWide(HKEY_CURRENT_USER, sub, nullptr, KEY_WOW64_32KEY, type, text));
  EXPECT_EQ(text, std::wstring(L"default one") + L'\0');
  ASSERT_TRUE(QueryWide(HKEY_CURRENT_USER, sub, L"URL Protocol", KEY_WOW64_32KEY, type, text));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(text, std::wstring(1, L'\0')) << "an empty text keeps its terminating zero";
  // U+540D is the character whose UTF-8 bytes E5 90 8D named the value above, so finding it proves
  // that the name was converted too.
  ASSERT_TRUE(QueryWide(HKEY_CURRENT_USER, chineseKey, L"\u540D",
                        KEY_WOW64_32KEY, type, text));
  EXPECT_EQ(text, utf16 + L'\0');

  // Read back through the layer as UTF-8: names in any letter case, the default by null or empty
  // name.
  char buffer[64];
  std::memset(buffer, 0, sizeof buffer);
  ASSERT_TRUE(RegReadValue(RegistryRoot::CurrentUser, (key_ + "\\A\\B").c_str(), "DISPLAYNAME",
                           buffer, sizeof buffer));
  EXPECT_EQ(std::string(buffer), utf8);
  std::memset(buffer, 0, sizeof buffer);
  ASSERT_TRUE(RegReadValue(RegistryRoot::CurrentUser, sub.c_str(), "AnsiName", buffer,
                           sizeof buffer));
  EXPECT_EQ(std::string(buffer), "Telvane \xC3\xA9 setup");
  // The size that counts is the UTF-8 one, terminator included: one byte less does not fit.
  std::memset(buffer, 'x', sizeof buffer);
  // The text has 22 bytes in UTF-8 and needs 23 with its terminator; the call offers 22.
  EXPECT_FALSE(RegReadValue(RegistryRoot::CurrentUser, sub.c_str(), "DisplayName", buffer,
                            static_cast<std::uint32_t>(utf8.size())));
  // The fill shows that a refused read leaves the start of the buffer alone instead of storing a
  // shortened text.
  EXPECT_EQ(buffer[0], 'x');
  // The cast gives both list elements the type const char*; a bare nullptr beside "" would leave
  // the element type undeducible.
  for (const char* name : {static_cast<const char*>(nullptr), ""}) {
    std::memset(buffer, 0, sizeof buffer);
    ASSERT_TRUE(RegReadValue(RegistryRoot::CurrentUser, sub.c_str(), name, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "default one");
  }
  // The empty text reads back as one zero byte.
  std::memset(buffer, 0x5A, sizeof buffer);
  ASSERT_TRUE(
      RegReadValue(RegistryRoot::CurrentUser, sub.c_str(), "url protocol", buffer, sizeof buffer));
  EXPECT_EQ(buffer[0], '\0');
  // The fill byte after the terminator survives, so nothing was written beyond the one byte
  // needed.
  EXPECT_EQ(buffer[1], 0x5A);
}

TEST_F(RegistryWin32Test, ReadFailsWithoutTouchingTheBufferAndProbesWithNone) {
  ASSERT_TRUE(RegCreateKey(RegistryRoot::CurrentUser, key_.c_str()));
  // With its terminator this text takes 17 bytes, more than twice the buffer below.
  ASSERT_TRUE(WriteText(RegistryRoot::CurrentUser, key_, "Long", "0123456789abcdef"));
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_FALSE(
      RegReadValue(RegistryRoot::CurrentUser, key_.c_str(), "Long", buffer, sizeof buffer));
  // The length is explicit because the untouched buffer holds eight 'x' and no terminator.
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(8, 'x'));
  // A null buffer of size 0 asks only whether the value exists, so it succeeds although the text
  // would not fit; a missing value fails the same probe.
  EXPECT_TRUE(RegReadValue(RegistryRoot::CurrentUser, key_.c_str(), "Long", nullptr, 0));
  EXPECT_FALSE(RegReadValue(RegistryRoot::CurrentUser, key_.c_str(), "Missing", nullptr, 0));
  EXPECT_FALSE(RegReadValue(RegistryRoot::CurrentUser, (key_ + "\\nope").c_str(), "Long", buffer,
                            sizeof buffer));
  // Writing needs an existing key; it does not create one.
  EXPECT_FALSE(WriteText(RegistryRoot::CurrentUser, key_ + "\\nope", "v", "x"));
  // Stays null when the open fails as expected, so there is nothing to close.
  HKEY probe = nullptr;
  EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, (key_ + "\\nope").c_str(), 0,
                          KEY_READ | KEY_WOW64_32KEY, &probe),
            ERROR_SUCCESS);
}

TEST_F(RegistryWin32Test, NumbersKeepTheirType) {
  ASSERT_TRUE(RegCreateKey(RegistryRoot::CurrentUser, key_.c_str()));
  // Four different bytes, so a swapped order or a shortened value would change the number read
  // back.
  const DWORD value = 0x01020304;
  ASSERT_TRUE(RegWriteValue(RegistryRoot::CurrentUser, key_.c_str(), "Count", kRegDword, &value,
                            sizeof value));
  HKEY handle = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, AnsiToWide(key_).c_str(), 0,
                          KEY_READ | KEY_WOW64_32KEY, &handle),
            ERROR_SUCCESS);
  DWORD type = 0;
  DWORD stored = 0;
  // In and out parameter: it must hold the room in bytes before the query.
  DWORD size = sizeof stored;
  EXPECT_EQ(
      RegQueryValueExW(handle, L"Count", nullptr, &type, reinterpret_cast<BYTE*>(&stored), &size),
      ERROR_SUCCESS);
  RegCloseKey(handle);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(stored, value);
}

TEST_F(RegistryWin32Test, MachineKeysGoToThe32BitView) {
  // Creating a key below the machine root normally needs administrator rights; without them the
  // test fails here and is not skipped.
  ASSERT_TRUE(RegCreateKey(RegistryRoot::LocalMachine, key_.c_str()));
  ASSERT_TRUE(WriteText(RegistryRoot::LocalMachine, key_, "InstallLocation", "C:\\Games\\app\\"));
  DWORD type = 0;
  std::wstring text;
  ASSERT_TRUE(QueryWide(HKEY_LOCAL_MACHINE, key_, L"InstallLocation", KEY_WOW64_32KEY, type, text));
  EXPECT_EQ(text, std::wstring(L"C:\\Games\\app\\") + L'\0');
#ifdef _WIN64
  // A 64-bit build must not write where only 64-bit programs look.
  EXPECT_FALSE(
      QueryWide(HKEY_LOCAL_MACHINE, key_, L"InstallLocation", KEY_WOW64_64KEY, type, text));
#endif
  char buffer[64] = {};
  // One byte less than the buffer is offered, so the zero set at its end terminates the text for
  // EXPECT_STREQ whatever the layer writes.
  ASSERT_TRUE(RegReadValue(RegistryRoot::LocalMachine, key_.c_str(), "InstallLocation", buffer,
                           sizeof buffer - 1));
  EXPECT_STREQ(buffer, "C:\\Games\\app\\");
}

TEST_F(RegistryWin32Test, ClassesRootTakesAUrlProtocolCommand) {
  // Class keys stand directly below this root, so the leaf of key_ is used without its Software
  // path; TearDown removes the same leaf.
  const std::string command = Leaf() + "\\shell\\open\\command";
  ASSERT_TRUE(RegCreateKey(RegistryRoot::ClassesRoot, command.c_str()));
  // The path is quoted because it holds blanks, and the shell puts the opened address in place of
  // %1. The quotes and the percent sign must reach the registry unchanged.
  const std::string line = "\"C:\\Program Files (x86)\\Telvane\\app\\client.exe\" \"%1\"";
  ASSERT_TRUE(WriteText(RegistryRoot::ClassesRoot, command, nullptr, line));
  DWORD type = 0;
  std::wstring text;
  ASSERT_TRUE(QueryWide(HKEY_CLASSES_ROOT, command, nullptr, KEY_WOW64_32KEY, type, text));
  // The line is pure ASCII, so AnsiToWide gives the same text under any ANSI code page Windows
  // uses.
  EXPECT_EQ(text, AnsiToWide(line) + L'\0');
  EXPECT_EQ(RegistryLocation(RegistryRoot::ClassesRoot), "HKEY_CLASSES_ROOT");
}

}  // namespace
}  // namespace telvane
