// Code-page conversions, the module path, the file test and the system folders of the Windows
// layer, checked against what the system itself reports.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/FileHelpers.h"
#include "platform/ModulePath.h"
#include "platform/NativePath.h"
#include "platform/SystemPaths.h"
#include "platform/TextConversion.h"
#include "platform/UrlHandler.h"

namespace telvane {
namespace {

// Measures first, then converts. Because the length is passed explicitly, n counts no terminator
// and zeros inside the text would be kept; an empty text gives n = 0 and an empty result.
std::string AnsiOf(const std::wstring& wide) {
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

// An unset variable and an empty one both come back as "".
std::string EnvText(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

TEST(TextConversionWin32Test, Utf8GoesThroughWideIntoTheAnsiCodePage) {
  // e acute is in every ANSI code page the installer meets (1252, 936 and the other Latin ones).
  EXPECT_EQ(AnsiToWide(Utf8ToAnsi("caf\xC3\xA9")), L"caf\u00E9");
  // Only the text up to the first zero is converted.
  EXPECT_EQ(Utf8ToAnsi(std::string("ab\0cd", 5)), "ab");
  // Invalid UTF-8 and characters the code page lacks come out as single replacement characters,
  // never as dropped or raw bytes.
  const std::string broken = Utf8ToAnsi(
      "a\xFF"
      "b");
  // One bad byte between two good ones must give exactly one character in its place, so three
  // bytes in are three bytes out.
  ASSERT_EQ(broken.size(), 3u);
  EXPECT_EQ(broken.front(), 'a');
  EXPECT_EQ(broken.back(), 'b');
  // The three UTF-8 bytes are one character, U+5B89. Code page 936 and UTF-8 can hold it, so it
  // must survive there; elsewhere a single '?' replaces all three bytes.
  if (GetACP() != 936 && GetACP() != CP_UTF8) {
    EXPECT_EQ(Utf8ToAnsi("\xE5\xAE\x89 ok"), "? ok");
  } else {
    EXPECT_EQ(AnsiToWide(Utf8ToAnsi("\xE5\xAE\x89 ok")), L"\u5B89 ok");
  }
}

TEST(TextConversionWin32Test, AnsiToWideKeepsEmbeddedZerosAndLongTexts) {
  // The lengths are given because a literal alone would stop at its first zero. Unlike Utf8ToAnsi
  // above, this conversion goes through the whole string.
  EXPECT_EQ(AnsiToWide(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
  EXPECT_EQ(AnsiToWide(""), L"");
  const std::string longText(100000, 'x');
  EXPECT_EQ(AnsiToWide(longText), std::wstring(100000, L'x'));
}

TEST(ModulePathWin32Test, OwnModuleIsTheProgramAndItsDirectoryEndsInABackslash) {
  // The platform code is linked statically into this program.
  EXPECT_EQ(GetOwnModule(), static_cast<const void*>(GetModuleHandleW(nullptr)));
  wchar_t self[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  const std::string exe = AnsiOf(self);
  EXPECT_EQ(GetModuleFilePath(), exe);

  char buffer[MAX_PATH];
  // Filling with 'x' makes a missing terminator or an untouched buffer show up in the comparison.
  std::memset(buffer, 'x', sizeof buffer);
  GetModuleDirectory(buffer, sizeof buffer);
  // The + 1 keeps the backslash: C:\a\b.exe gives C:\a\.
  EXPECT_EQ(std::string(buffer), exe.substr(0, exe.rfind('\\') + 1));

  const std::size_t length = std::strlen(buffer);
  char small[MAX_PATH];
  std::memset(small, 'x', sizeof small);
  // strlen leaves out the terminator, so a path of 20 characters needs 21 bytes and is offered 20.
  // The result must be an empty string, since a shortened path could name another folder.
  GetModuleDirectory(small, length);  // one byte short for the terminator
  EXPECT_STREQ(small, "") << "a path that does not fit is not cut short";
}

TEST(FileExistsWin32Test, FilesAndFoldersExistMissingOnesDoNot) {
  const std::string temp = GetTempFolder();
  ASSERT_FALSE(temp.empty());
  const std::string folder = temp + "telvane-exists-" + std::to_string(GetCurrentProcessId());
  const std::string file = folder + "\\f.txt";
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  // CREATE_NEW fails if a file is left from an earlier run. The handle shares nothing, so it must
  // be closed before the file can be deleted below.
  HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);

  EXPECT_TRUE(FileExists(folder.c_str()));
  EXPECT_TRUE(FileExists(file.c_str()));
  EXPECT_FALSE(FileExists((folder + "\\missing").c_str()));
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(FileExists(nullptr));
  // The file has to go first, because RemoveDirectoryA only removes an empty folder.
  DeleteFileA(file.c_str());
  RemoveDirectoryA(folder.c_str());
  EXPECT_FALSE(FileExists(folder.c_str()));
}

TEST(SystemPathsWin32Test, FoldersAreTheSystemsOwn) {
  EXPECT_EQ(NativePath::Separator(), '\\');
  // The 32-bit Program Files folder, as the shipped 32-bit installer sees it.
  std::string expected = EnvText("ProgramFiles(x86)");
  // The (x86) variable exists only on 64-bit Windows; a 32-bit system has the plain one alone.
  if (expected.empty()) expected = EnvText("ProgramFiles");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(GetProgramFilesFolder(), expected);

  const std::string desktop = GetDesktopFolder();
  ASSERT_FALSE(desktop.empty());
  // The desktop path has no final backslash while the temp path below has one, so callers add a
  // separator to the first and not to the second.
  EXPECT_NE(desktop.back(), '\\');
  const DWORD attributes = GetFileAttributesA(desktop.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);

  const std::string temp = GetTempFolder();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '\\');
  EXPECT_TRUE(FileExists(temp.c_str()));
  // The runtime folder is the temp folder without its final backslash.
  EXPECT_EQ(GetRuntimeFolder() + '\\', temp);
  EXPECT_EQ(GetHomeFolder(), EnvText("USERPROFILE"));
  EXPECT_EQ(GetUserConfigFolder(), EnvText("APPDATA"));
}

TEST(SystemPathsWin32Test, SystemRootJoinsWithBackslashes) {
  // The variable belongs to the whole process, so its value is kept and put back at the end for
  // the tests that follow.
  const std::string saved = EnvText("TELVANE_SYSTEM_ROOT");
  // An empty value removes the variable, so the next lines see the default root, a drive letter
  // followed by ":\".
  _putenv_s("TELVANE_SYSTEM_ROOT", "");
  const std::string root = GetSystemRoot();
  ASSERT_EQ(root.size(), 3u);
  EXPECT_EQ(root.substr(1), ":\\");
  EXPECT_EQ(SystemRootPath("var/lib"), root + "var\\lib");

  _putenv_s("TELVANE_SYSTEM_ROOT", "D:\\sandbox\\");
  // The final backslash of the setting is dropped, and the leading slash of the path below is not
  // doubled, so exactly one separator joins the two.
  EXPECT_EQ(GetSystemRoot(), "D:\\sandbox");
  EXPECT_EQ(SystemRootPath("/var/lib/telvane"), "D:\\sandbox\\var\\lib\\telvane");
  EXPECT_EQ(SystemRootPath(""), "D:\\sandbox");
  _putenv_s("TELVANE_SYSTEM_ROOT", saved.c_str());
}

TEST(SystemPathsWin32Test, PrivateFolderIsAPlainFolderOfThisUser) {
  const std::string folder =
      GetTempFolder() + "telvane-private-" + std::to_string(GetCurrentProcessId());
  // The result comes back without the final backslash, so both ways of writing the folder give the
  // same text.
  EXPECT_EQ(EnsurePrivateFolder(folder + "\\"), folder);
  EXPECT_EQ(EnsurePrivateFolder(folder), folder) << "an existing folder of ours is kept";
  // Refusal is an empty string, so callers have to test for it before joining a file name to the
  // result.
  EXPECT_EQ(EnsurePrivateFolder("relative\\folder"), "");
  const std::string file = folder + "\\file";
  HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(EnsurePrivateFolder(file), "") << "a file is no folder";
  DeleteFileA(file.c_str());
  RemoveDirectoryA(folder.c_str());
}

TEST(UrlHandlerWin32Test, OnlyUriSchemesAndAProgramAreAccepted) {
  // The registry entries the caller writes are the handler; nothing else is written here.
  EXPECT_TRUE(RegisterUrlHandler("vorta", "C:\\Games\\vorta\\client.exe", "Vorta", ""));
  // Plus, hyphen and dot are allowed after the first letter, and an empty display name is no
  // obstacle.
  EXPECT_TRUE(RegisterUrlHandler("a+b-c.d", "C:\\x.exe", "", ""));
  // One reason each: empty, a digit first, a space, a backslash, a colon, and a path that leads
  // upwards.
  for (const char* bad : {"", "1abc", "a b", "a\\b", "a:b", "..\\x"}) {
    EXPECT_FALSE(RegisterUrlHandler(bad, "C:\\x.exe", "", "")) << bad;
  }
  // The scheme is the one accepted above, so the empty program path alone causes the refusal.
  EXPECT_FALSE(RegisterUrlHandler("vorta", "", "", ""));
  EXPECT_EQ(GetUserApplicationsFolder(), "");
}

}  // namespace
}  // namespace telvane
