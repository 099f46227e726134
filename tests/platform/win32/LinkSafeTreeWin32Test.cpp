// LinkSafeTree on Windows: symbolic links (reparse points) below the root are replaced or removed
// as themselves; what they point at is never written, moved or removed.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/LinkSafeTree.h"

namespace telvane {
namespace {

std::string Utf8(const std::wstring& wide) {
  std::string out(wide.size() * 4, '\0');
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                    out.data(), static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

void WriteWin32(const std::wstring& path, const std::string& text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

std::string ReadWin32(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string out(1 << 16, '\0');
  DWORD got = 0;
  ReadFile(file, out.data(), static_cast<DWORD>(out.size()), &got, nullptr);
  CloseHandle(file);
  out.resize(got);
  return out;
}

bool IsLink(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool WriteAndClose(std::FILE* out, const std::string& text) {
  if (out == nullptr) return false;
  const bool wrote = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  return std::fclose(out) == 0 && wrote;
}

TEST(Win32LinkSafeTree, LinksBelowTheRootAreReplacedNeverFollowed) {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  const std::wstring top = std::wstring(base) + L"tv-tree-" +
                           std::to_wstring(GetCurrentProcessId()) + L"-" +
                           std::to_wstring(GetTickCount64());
  const std::wstring root = top + L"\\root";
  const std::wstring outside = top + L"\\outside";
  CreateDirectoryW(top.c_str(), nullptr);
  CreateDirectoryW(root.c_str(), nullptr);
  CreateDirectoryW(outside.c_str(), nullptr);
  WriteWin32(outside + L"\\victim.txt", "outside file");
  if (!CreateSymbolicLinkW((root + L"\\res").c_str(), outside.c_str(),
                           SYMBOLIC_LINK_FLAG_DIRECTORY) ||
      !CreateSymbolicLinkW((root + L"\\x.dll").c_str(), (outside + L"\\victim.txt").c_str(), 0)) {
    GTEST_SKIP() << "no right to create symbolic links here (error " << GetLastError() << ")";
  }
  // Wine's CreateSymbolicLinkW reports success and makes nothing (tests/ui's hostile tree test
  // plants Linux links there instead, which Wine shows as reparse points).
  if (!IsLink(root + L"\\res")) GTEST_SKIP() << "CreateSymbolicLinkW made no link here (Wine)";
  WriteWin32(root + L"\\x.dll.tmp", "verified");

  {
    const LinkSafeTree tree(Utf8(root));
    ASSERT_EQ(tree.Error(), 0);
    // Windows reports the folder link itself; Wine reports no attributes for it. Either way it is
    // no folder to go through.
    const LinkSafeTree::Kind kind = tree.KindOf(Utf8(root + L"\\res"));
    EXPECT_TRUE(kind == LinkSafeTree::Kind::kLink || kind == LinkSafeTree::Kind::kMissing);
    EXPECT_EQ(tree.KindOf(Utf8(root + L"\\res\\victim.txt")), LinkSafeTree::Kind::kMissing);
    EXPECT_EQ(tree.OpenRead(Utf8(root + L"\\res\\victim.txt")), nullptr);
    EXPECT_EQ(tree.Remove(Utf8(root + L"\\res\\victim.txt")), 0);
    EXPECT_EQ(tree.RemoveAll(Utf8(root + L"\\res\\anything")), 0);

    // A folder link in the way of a new file becomes a real folder.
    EXPECT_TRUE(WriteAndClose(tree.NewFile(Utf8(root + L"\\res\\lang\\readme.txt")), "new"));
    EXPECT_FALSE(IsLink(root + L"\\res"));
    EXPECT_EQ(ReadWin32(root + L"\\res\\lang\\readme.txt"), "new");

    // A move over a file link replaces the link.
    EXPECT_EQ(tree.Rename(Utf8(root + L"\\x.dll.tmp"), Utf8(root + L"\\x.dll")), 0);
    EXPECT_FALSE(IsLink(root + L"\\x.dll"));
    EXPECT_EQ(ReadWin32(root + L"\\x.dll"), "verified");

    EXPECT_EQ(tree.NewFile(Utf8(root + L"\\..\\outside\\escape.txt")), nullptr);
    EXPECT_EQ(tree.RemoveAll(Utf8(root + L"\\res")), 0);
  }
  EXPECT_EQ(ReadWin32(outside + L"\\victim.txt"), "outside file");
  EXPECT_EQ(ReadWin32(outside + L"\\escape.txt"), "<missing>");
  EXPECT_EQ(GetFileAttributesW((outside + L"\\lang").c_str()), INVALID_FILE_ATTRIBUTES);

  DeleteFileW((root + L"\\x.dll").c_str());
  RemoveDirectoryW(root.c_str());
  DeleteFileW((outside + L"\\victim.txt").c_str());
  RemoveDirectoryW(outside.c_str());
  RemoveDirectoryW(top.c_str());
}

}  // namespace
}  // namespace telvane
