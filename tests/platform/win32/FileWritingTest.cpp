// CreateNewFile and WriteWholeFile on Windows, read back through the Win32 file API.
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/CreateNewFile.h"
#include "platform/WholeFile.h"

namespace telvane {
namespace {

// A fresh folder under the user's temporary folder, removed with its contents afterwards.
class Win32Folder {
 public:
  // GetTempPathW returns a path that already ends in a backslash, so the name is appended without
  // one. The process id keeps runs that overlap apart, and the tick count keeps a reused id from
  // meeting a leftover folder.
  Win32Folder() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    path_ = std::wstring(base) + L"tv-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount64());
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~Win32Folder() { Remove(path_); }
  std::wstring Wide(const std::wstring& name) const { return path_ + L"\\" + name; }
  std::string Narrow(const std::wstring& name) const {
    const std::wstring wide = Wide(name);
    // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair needs four for its two
    // units, so four bytes a unit leaves room for every name.
    std::string out(static_cast<std::size_t>(wide.size() * 4), '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      out.data(), static_cast<int>(out.size()), nullptr, nullptr);
    // The explicit length in the call means no terminator is written or counted. A failed
    // conversion returns 0 and yields an empty string.
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
  }
  // Counts the direct entries only; what lies in a subfolder adds nothing. The tests use it to
  // show that no temporary file stayed behind.
  int Count() const {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((path_ + L"\\*").c_str(), &data);
    int count = 0;
    if (find == INVALID_HANDLE_VALUE) return 0;
    do {
      if (std::wstring(data.cFileName) != L"." && std::wstring(data.cFileName) != L"..") ++count;
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return count;
  }

 private:
  static void Remove(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    // DeleteFileW refuses a read-only file, and the tests make one, so the attribute is cleared
    // first.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    // A link to a folder carries both attributes. It must not be entered, or the cleanup would
    // delete what the link points at.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      WIN32_FIND_DATAW data;
      HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
      if (find != INVALID_HANDLE_VALUE) {
        do {
          const std::wstring name = data.cFileName;
          if (name != L"." && name != L"..") Remove(path + L"\\" + name);
        } while (FindNextFileW(find, &data));
        // An open search handle keeps the folder in use, so it is closed before RemoveDirectoryW.
        FindClose(find);
      }
      RemoveDirectoryW(path.c_str());
    } else if (!DeleteFileW(path.c_str())) {
      // DeleteFileW fails on a link to a folder; RemoveDirectoryW takes away that link and leaves
      // its target.
      RemoveDirectoryW(path.c_str());
    }
  }
  std::wstring path_;
};

std::string ReadWin32(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  // The marker tells a file that cannot be opened from an empty one, which gives "".
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
}

void WriteWin32(const std::wstring& path, const std::string& text) {
  // CREATE_ALWAYS empties an existing file, and share mode 0 keeps other openers out until the
  // handle is closed.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &done, nullptr));
  CloseHandle(file);
}

bool WriteAndClose(std::FILE* out, const std::string& text) {
  if (out == nullptr) return false;
  const bool wrote = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // fclose stands first so that the stream is closed even after a short write. It also flushes, so
  // an error that fwrite only buffered shows here.
  return std::fclose(out) == 0 && wrote;
}

TEST(Win32CreateNewFile, ReplacesFilesAndKeepsFolders) {
  Win32Folder dir;
  // Binary mode: a line feed stays one byte. The name is UTF-8.
  const std::wstring fresh = L"fresh-\x6587\x4EF6.bin";
  // The length 5 is needed because the text holds a zero byte; without it the string would end
  // after "a\nb". Text mode would write six bytes, with a carriage return before the line feed.
  ASSERT_TRUE(WriteAndClose(CreateNewFile(dir.Narrow(fresh)), std::string("a\nb\0c", 5)));
  EXPECT_EQ(ReadWin32(dir.Wide(fresh)), std::string("a\nb\0c", 5));

  // An old file, read-only as an earlier extraction may have left it, is replaced.
  WriteWin32(dir.Wide(L"old.txt"), "old contents");
  ASSERT_TRUE(SetFileAttributesW(dir.Wide(L"old.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(WriteAndClose(CreateNewFile(dir.Narrow(L"old.txt")), "new"));
  EXPECT_EQ(ReadWin32(dir.Wide(L"old.txt")), "new");
  EXPECT_EQ(GetFileAttributesW(dir.Wide(L"old.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);

  // A folder in the way stays with its contents; the call fails with errno set.
  ASSERT_TRUE(CreateDirectoryW(dir.Wide(L"folder").c_str(), nullptr));
  WriteWin32(dir.Wide(L"folder\\inside"), "kept");
  // Cleared so that a value left by an earlier call cannot satisfy the check below.
  errno = 0;
  EXPECT_EQ(CreateNewFile(dir.Narrow(L"folder")), nullptr);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(ReadWin32(dir.Wide(L"folder\\inside")), "kept");

  errno = 0;
  EXPECT_EQ(CreateNewFile(dir.Narrow(L"missing\\file")), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

// A symbolic link at the path is removed itself; the file it points at is never written.
TEST(Win32CreateNewFile, NeverWritesThroughALink) {
  Win32Folder dir;
  WriteWin32(dir.Wide(L"target"), "precious");
  if (!CreateSymbolicLinkW(dir.Wide(L"link").c_str(), dir.Wide(L"target").c_str(), 0)) {
    GTEST_SKIP() << "no right to create symbolic links here (error " << GetLastError() << ")";
  }
  ASSERT_TRUE(WriteAndClose(CreateNewFile(dir.Narrow(L"link")), "new"));
  EXPECT_EQ(ReadWin32(dir.Wide(L"target")), "precious");
  EXPECT_EQ(ReadWin32(dir.Wide(L"link")), "new");
  // Reading "link" would follow a link, so the text alone does not prove that a plain file now
  // stands there; the attribute does.
  EXPECT_EQ(GetFileAttributesW(dir.Wide(L"link").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
}

TEST(Win32WholeFile, WritesAndReplacesWhole) {
  Win32Folder dir;
  const std::string content("a\0b\r\n", 5);
  ASSERT_TRUE(WriteWholeFile(dir.Narrow(L"file"), content.data(), content.size()));
  EXPECT_EQ(ReadWin32(dir.Wide(L"file")), content);
  ASSERT_TRUE(WriteWholeFile(dir.Narrow(L"file"), "new", 3));
  EXPECT_EQ(ReadWin32(dir.Wide(L"file")), "new");
  ASSERT_TRUE(WriteWholeFile(dir.Narrow(L"file"), "", 0));
  EXPECT_EQ(ReadWin32(dir.Wide(L"file")), "");
  EXPECT_EQ(dir.Count(), 1);
}

// A failed replacement leaves the old file as it was and no temporary file behind.
TEST(Win32WholeFile, FailureKeepsTheOldFile) {
  Win32Folder dir;
  EXPECT_FALSE(WriteWholeFile("", "x", 1));
  EXPECT_FALSE(WriteWholeFile(dir.Narrow(L"missing\\file"), "x", 1));
  ASSERT_TRUE(CreateDirectoryW(dir.Wide(L"folder").c_str(), nullptr));
  WriteWin32(dir.Wide(L"folder\\inside"), "kept");
  EXPECT_FALSE(WriteWholeFile(dir.Narrow(L"folder"), "x", 1));
  EXPECT_EQ(ReadWin32(dir.Wide(L"folder\\inside")), "kept");

  // Another program holds the old file open without sharing deletion: it cannot be replaced.
  WriteWin32(dir.Wide(L"busy"), "old");
  // The share mode lacks FILE_SHARE_DELETE, so Windows refuses to delete or rename over the file
  // while this handle is open.
  HANDLE held = CreateFileW(dir.Wide(L"busy").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(WriteWholeFile(dir.Narrow(L"busy"), "new", 3));
  // The handle must be closed before dir is destroyed, or the cleanup could not delete the file.
  CloseHandle(held);
  EXPECT_EQ(ReadWin32(dir.Wide(L"busy")), "old");
  // The two entries are "folder" and "busy"; a leftover temporary file would make three.
  EXPECT_EQ(dir.Count(), 2);
}

}  // namespace
}  // namespace telvane
