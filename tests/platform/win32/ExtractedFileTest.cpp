// ExtractedFile on Windows: data, holes, the final length and the stored times, read back through
// the Win32 file API.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ExtractedFile.h"

namespace telvane {
namespace {

std::wstring TempName(const wchar_t* stem) {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  return std::wstring(base) + stem + std::to_wstring(GetCurrentProcessId());
}

std::string Narrow(const std::wstring& wide) {
  std::string out(wide.size() * 4, '\0');
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                    out.data(), static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

// Wine keeps files on a Unix file system, which has no settable creation time.
bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::uint64_t Ticks(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

TEST(Win32ExtractedFile, WritesHolesLengthAndStoredTimes) {
  const std::wstring path = TempName(L"tv-extracted-\x6587-");
  char buffer[64];  // smaller than the data: the stream flushes while writing
  {
    ExtractedFile file;
    ASSERT_EQ(file.Create(Narrow(path), buffer, sizeof buffer), 0);
    ASSERT_EQ(file.Write(0, "head", 4), 0);
    ASSERT_EQ(file.Write(100, "tail", 4), 0);  // a hole from 4 to 100
    StoredTimes times;
    times.modification = {true, 1700000000, 123456700};
    times.creation = {true, 1600000000, 0};
    ASSERT_EQ(file.Finish(200, times, 0444), 0);  // a trailing hole up to 200
  }
  HANDLE read =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(read, INVALID_HANDLE_VALUE);
  std::string data(300, '?');
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(read, data.data(), 300, &got, nullptr));
  data.resize(got);
  FILETIME creation{}, access{}, modification{};
  ASSERT_TRUE(GetFileTime(read, &creation, &access, &modification));
  CloseHandle(read);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  DeleteFileW(path.c_str());

  ASSERT_EQ(data.size(), 200u);
  EXPECT_EQ(data.substr(0, 4), "head");
  EXPECT_EQ(data.substr(4, 96), std::string(96, '\0'));
  EXPECT_EQ(data.substr(100, 4), "tail");
  EXPECT_EQ(data.substr(104), std::string(96, '\0'));
  // Unix seconds to 100 ns ticks since 1601.
  EXPECT_EQ(Ticks(modification), (1700000000ULL + 11644473600ULL) * 10000000ULL + 1234567ULL);
  if (UnderWine()) {
    std::printf("creation time not checked: Wine cannot store one on a Unix file system\n");
  } else {
    EXPECT_EQ(Ticks(creation), (1600000000ULL + 11644473600ULL) * 10000000ULL);
  }
  EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, 0u) << "the file must stay replaceable";
}

// A file given up half-written is closed and removed (an open file could not be deleted).
TEST(Win32ExtractedFile, DiscardRemovesTheOpenFile) {
  const std::wstring path = TempName(L"tv-extracted-discard-");
  ExtractedFile file;
  ASSERT_EQ(file.Create(Narrow(path), nullptr, 0), 0);
  ASSERT_EQ(file.Write(0, "partial", 7), 0);
  file.Discard();
  EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

void Put(const std::wstring& path, const char* text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &done, nullptr);
  CloseHandle(file);
}

// What is in the way goes, folders with their contents and read-only files included; a link to a
// folder elsewhere is removed as a link and the folder it points at keeps its files.
TEST(Win32ExtractedFile, ClearWayRemovesTreesButNeverFollowsLinks) {
  const std::wstring way = TempName(L"tv-clear-way-");
  const std::wstring elsewhere = TempName(L"tv-clear-elsewhere-");
  ASSERT_TRUE(CreateDirectoryW(way.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((way + L"\\sub").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
  Put(way + L"\\sub\\a.txt", "a");
  Put(way + L"\\locked.txt", "b");
  SetFileAttributesW((way + L"\\locked.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  Put(elsewhere + L"\\precious.txt", "keep");
  const bool linked = CreateSymbolicLinkW((way + L"\\link").c_str(), elsewhere.c_str(),
                                          SYMBOLIC_LINK_FLAG_DIRECTORY) != 0;

  EXPECT_EQ(ExtractedFile::ClearWay(Narrow(way)), 0);
  EXPECT_EQ(GetFileAttributesW(way.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesW((elsewhere + L"\\precious.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  if (!linked) std::printf("no folder link made here: only the plain tree was checked\n");
  EXPECT_EQ(ExtractedFile::ClearWay(Narrow(way)), 0) << "nothing there is fine";

  Put(way, "a file in the way");
  EXPECT_EQ(ExtractedFile::ClearWay(Narrow(way + L"\\below")), 0) << "a file as the parent";
  EXPECT_EQ(ExtractedFile::ClearWay(Narrow(way)), 0);
  EXPECT_EQ(GetFileAttributesW(way.c_str()), INVALID_FILE_ATTRIBUTES);
  DeleteFileW((elsewhere + L"\\precious.txt").c_str());
  RemoveDirectoryW(elsewhere.c_str());
}

TEST(Win32ExtractedFile, FolderInTheWayFails) {
  const std::wstring path = TempName(L"tv-extracted-folder-");
  ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
  ExtractedFile file;
  EXPECT_NE(file.Create(Narrow(path), nullptr, 0), 0);
  EXPECT_NE(file.Write(0, "x", 1), 0);
  EXPECT_NE(file.Finish(1, StoredTimes{}, 0644), 0);
  EXPECT_NE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  RemoveDirectoryW(path.c_str());
}

}  // namespace
}  // namespace telvane
