// Shell links of the Windows layer, loaded back through the shell's own link object.
#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/ModulePath.h"
#include "platform/ShellLink.h"
#include "platform/SystemPaths.h"
#include "platform/WideText.h"

namespace telvane {
namespace {

// What a saved link holds, as IShellLinkW reports it.
struct LinkFields {
  // The fields are filled by LoadLink from the saved file, so a comparison shows what reached the
  // disk and not what the caller passed in.
  std::wstring path;
  std::wstring arguments;
  std::wstring iconPath;
  // The start value differs from the 0 that the first test expects, so an index that was never
  // read cannot pass for the first icon.
  int iconIndex = -1;
  std::wstring description;
  WORD hotkey = 0;
};

// Returns false when the link object cannot be made or the file does not load, and then leaves out
// as it was. COM must already be initialized on the calling thread, which the fixture's SetUp
// does. The single getters are not checked: one that fails shows up as an empty text or a kept
// start value.
bool LoadLink(const std::string& file, LinkFields& out) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return false;
  IPersistFile* persist = nullptr;
  // The order matters: persist is valid only after QueryInterface succeeds, and && keeps Load from
  // running without it.
  bool ok = SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))) &&
            SUCCEEDED(persist->Load(Utf8ToWide(file).c_str(), STGM_READ));
  if (ok) {
    wchar_t text[1024] = {};
    // SLGP_RAWPATH asks for the path as it is stored, so the tests can compare it with the target
    // text they passed.
    link->GetPath(text, 1024, nullptr, SLGP_RAWPATH);
    out.path = text;
    // All four texts share one buffer. Emptying it between calls keeps a getter that writes
    // nothing from repeating the previous field's text.
    text[0] = L'\0';
    link->GetArguments(text, 1024);
    out.arguments = text;
    text[0] = L'\0';
    link->GetIconLocation(text, 1024, &out.iconIndex);
    out.iconPath = text;
    text[0] = L'\0';
    link->GetDescription(text, 1024);
    out.description = text;
    link->GetHotkey(&out.hotkey);
  }
  // persist is still null when QueryInterface failed. The link itself is released on both the good
  // and the bad path.
  if (persist != nullptr) persist->Release();
  link->Release();
  return ok;
}

// The show command as the link file's header stores it (Wine's link object does not load it
// back, so the file itself is read).
int StoredShowCommand(const std::string& file) {
  HANDLE h =
      CreateFileW(Utf8ToWide(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  // The header of a link file is 0x4C bytes long and begins with its own size, which is why the
  // first byte is compared with 0x4C below.
  unsigned char header[0x4C] = {};
  DWORD read = 0;
  const BOOL ok = ReadFile(h, header, sizeof header, &read, nullptr);
  CloseHandle(h);
  // A short read or a foreign file gives -1, which equals none of the show commands the tests
  // expect.
  if (!ok || read != sizeof header || header[0] != 0x4C) return -1;
  // The value is stored as four bytes, lowest first: 03 00 00 00 at offset 0x3C gives 3, which is
  // SW_SHOWMAXIMIZED.
  return header[0x3C] | header[0x3D] << 8 | header[0x3E] << 16 | header[0x3F] << 24;
}

// True for files and folders alike. The wide call is needed because names here are UTF-8 and may
// hold characters the ANSI code page lacks.
bool Exists(const std::string& path) {
  return GetFileAttributesW(Utf8ToWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Gives each test a new folder of its own and COM on the test's thread. Links written elsewhere,
// such as on the desktop, are not covered by TearDown and must be deleted by the test.
class ShellLinkWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    // Process id, tick count and test name together keep parallel and repeated runs apart. The
    // temp folder already ends in a backslash, so the name is appended directly, while dir_ itself
    // has none and callers add it.
    dir_ = GetTempFolder() + "telvane-links-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(GetTickCount64()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A fatal failure here keeps the test body from running; TearDown still runs.
    ASSERT_TRUE(CreateDirectoryA(dir_.c_str(), nullptr));
  }
  void TearDown() override {
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((dir_ + "\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      // The listing also yields "." and "..", for which DeleteFileA simply fails. Only plain files
      // are removed, so a test that makes a subfolder must delete it itself, or RemoveDirectoryA
      // below fails on a folder that is not empty.
      do {
        DeleteFileA((dir_ + "\\" + found.cFileName).c_str());
      } while (FindNextFileA(find, &found));
      FindClose(find);
    }
    RemoveDirectoryA(dir_.c_str());
  }
  std::string dir_;
};

TEST_F(ShellLinkWin32Test, EveryFieldGivenIsSavedIntoTheLink) {
  const std::string target = "C:\\Program Files (x86)\\Telvane\\app\\client.exe";
  const std::string icon = "C:\\Program Files (x86)\\Telvane\\app\\client.ico";
  // MAKEWORD puts the key into the low byte and the modifier into the high byte: 'T' is 0x54 and
  // HOTKEYF_CONTROL is 2, so the hotkey is 0x0254.
  ASSERT_TRUE(CreateShellLink(target.c_str(), "-autostart \"two words\"", dir_.c_str(),
                              "Client.lnk", icon.c_str(), MAKEWORD('T', HOTKEYF_CONTROL),
                              "The client", SW_SHOWMAXIMIZED));
  LinkFields link;
  ASSERT_TRUE(LoadLink(dir_ + "\\Client.lnk", link));
  EXPECT_EQ(link.path, Utf8ToWide(target));
  EXPECT_EQ(link.arguments, L"-autostart \"two words\"");
  EXPECT_EQ(link.iconPath, Utf8ToWide(icon));
  // CreateShellLink is given an icon file but no index, and the link must point at the first icon
  // in it.
  EXPECT_EQ(link.iconIndex, 0);
  EXPECT_EQ(link.description, L"The client");
  EXPECT_EQ(link.hotkey, MAKEWORD('T', HOTKEYF_CONTROL));
  EXPECT_EQ(StoredShowCommand(dir_ + "\\Client.lnk"), SW_SHOWMAXIMIZED);
}

TEST_F(ShellLinkWin32Test, WithoutANameTheLinkIsNamedAfterTheTarget) {
  // With a null link name the file name comes from the target: the folder part is dropped and the
  // extension replaced, so C:\App\client.exe gives client.lnk.
  ASSERT_TRUE(CreateShellLink("C:\\App\\client.exe", nullptr, dir_.c_str(), nullptr, nullptr, 0,
                              nullptr, SW_SHOWNORMAL));
  LinkFields link;
  ASSERT_TRUE(LoadLink(dir_ + "\\client.lnk", link));
  EXPECT_EQ(link.path, L"C:\\App\\client.exe");
  EXPECT_EQ(link.arguments, L"");
  EXPECT_EQ(StoredShowCommand(dir_ + "\\client.lnk"), SW_SHOWNORMAL);

  // No target: this program itself.
  ASSERT_TRUE(CreateShellLink(nullptr, nullptr, dir_.c_str(), "self.lnk", nullptr, 0, nullptr,
                              SW_SHOWNORMAL));
  ASSERT_TRUE(LoadLink(dir_ + "\\self.lnk", link));
  EXPECT_EQ(link.path, Utf8ToWide(GetModuleFilePath()));
}

TEST_F(ShellLinkWin32Test, RefusesWhatWouldLeadOutOfTheFolder) {
  struct Case {
    const char* target;
    const char* folder;
    const char* linkName;
  };
  // Apart from the first two rows, target and folder are good, so the link name alone must cause
  // the refusal. A colon is as bad as a separator: "C:escape.lnk" is relative to the current
  // folder of drive C, and "x.lnk:stream" names a stream inside another file.
  const Case cases[] = {
      {"C:\\App\\client.exe", nullptr, "x.lnk"},  // no folder
      {"client.exe", dir_.c_str(), nullptr},      // no directory part to name the link
      {"C:\\App\\client.exe", dir_.c_str(), "..\\escape.lnk"},
      {"C:\\App\\client.exe", dir_.c_str(), "sub/escape.lnk"},
      {"C:\\App\\client.exe", dir_.c_str(), "C:escape.lnk"},
      {"C:\\App\\client.exe", dir_.c_str(), "x.lnk:stream"},
      {"C:\\App\\client.exe", dir_.c_str(), ".."},
      {"C:\\App\\client.exe", dir_.c_str(), ""},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(CreateShellLink(c.target, nullptr, c.folder, c.linkName, nullptr, 0, nullptr, 1))
        << (c.linkName != nullptr ? c.linkName : "(no name)");
  }
  // A false result is not enough, since the file could have been written first. From dir_,
  // "..\escape.lnk" would land in the parent folder, so that is where the test looks.
  const std::string parent = dir_.substr(0, dir_.rfind('\\'));
  EXPECT_FALSE(Exists(parent + "\\escape.lnk"));
  EXPECT_FALSE(Exists("C:escape.lnk"));
  // The name alone has MAX_PATH characters, so with the folder in front the full path is over that
  // limit.
  const std::string longName(MAX_PATH, 'n');
  EXPECT_FALSE(CreateShellLink("C:\\App\\client.exe", nullptr, dir_.c_str(), longName.c_str(),
                               nullptr, 0, nullptr, 1));
}

TEST_F(ShellLinkWin32Test, DesktopShortcutIsNamedAndDescribedByTheDisplayName) {
  // The link goes to the real desktop of the user running the test, so the process id keeps the
  // name from meeting an existing shortcut.
  const std::string name = "Telvane Test " + std::to_string(GetCurrentProcessId());
  const char* created = CreateDesktopShortcut("C:\\Games\\app\\client.exe", "", name.c_str(),
                                              "C:\\Games\\app\\c.ico");
  ASSERT_NE(created, nullptr);
  const std::string expected = GetDesktopFolder() + "\\" + name + ".lnk";
  EXPECT_EQ(std::string(created), expected);
  LinkFields link;
  ASSERT_TRUE(LoadLink(expected, link));
  EXPECT_EQ(StoredShowCommand(expected), SW_SHOWNORMAL);
  // The fields are already in link, so the file can go before they are compared; it lies outside
  // dir_, where TearDown does not look.
  DeleteFileA(expected.c_str());
  EXPECT_EQ(link.path, L"C:\\Games\\app\\client.exe");
  EXPECT_EQ(link.arguments, L"");
  EXPECT_EQ(link.description, Utf8ToWide(name));
  EXPECT_EQ(link.iconPath, L"C:\\Games\\app\\c.ico");

}

// The display name comes from the server: control characters and what a file name cannot hold
// become '_', so the link is one plain file on the desktop, described by the name as it is.
TEST_F(ShellLinkWin32Test, DesktopShortcutNameIsOnePlainFileName) {
  const std::string tag = std::to_string(GetCurrentProcessId());
  struct Case {
    std::string displayName;
    std::string fileName;
  };
  // Each bad character becomes its own '_', so "\r\n" turns into two, while dots stay. For device
  // names the '_' goes at the end of the part before the first dot: CON.txt becomes CON_.txt, and
  // "aux " keeps its space and becomes "aux _".
  const Case cases[] = {
      {"Tel\nvane\r\n" + tag, "Tel_vane__" + tag + ".lnk"},
      {"..\\..\\out/side\t" + tag, ".._.._out_side_" + tag + ".lnk"},
      {"a:b*c?d\"e<f>g|h " + tag, "a_b_c_d_e_f_g_h " + tag + ".lnk"},
      // Any name, whatever the ANSI code page: UTF-8 in, the same characters in the file system.
      {"\xE6\xB8\xB8\xE6\x88\x8F Caf\xC3\xA9 " + tag,
       "\xE6\xB8\xB8\xE6\x88\x8F Caf\xC3\xA9 " + tag + ".lnk"},
      // Never a device: "NUL.lnk" would be the null device, "CON.txt.lnk" the console.
      {"NUL", "NUL_.lnk"},
      {"CON.txt", "CON_.txt.lnk"},
      {"aux ", "aux _.lnk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    const char* created =
        CreateDesktopShortcut("C:\\Games\\app\\client.exe", "", c.displayName.c_str(), nullptr);
    ASSERT_NE(created, nullptr);
    const std::string expected = GetDesktopFolder() + "\\" + c.fileName;
    // The returned path is compared byte for byte with UTF-8 text, so it must come back as UTF-8
    // and not in the ANSI code page.
    EXPECT_EQ(std::string(created), expected);
    EXPECT_TRUE(Exists(expected));
    LinkFields link;
    ASSERT_TRUE(LoadLink(expected, link));
    // The wide call is needed here: the name with Chinese characters may have no ANSI form, and
    // DeleteFileA would then miss the file.
    DeleteFileW(Utf8ToWide(expected).c_str());
    EXPECT_EQ(link.description, Utf8ToWide(c.displayName));
  }
}

}  // namespace
}  // namespace telvane
