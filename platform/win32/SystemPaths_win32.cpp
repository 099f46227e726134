// The well-known folders through the shell (special folder item lists turned into file-system
// paths) and the system's temporary path.
#include <windows.h>

#include <shlobj.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/ScrambledLiteral.h"
#include "platform/SystemPaths.h"
#include "platform/WideText.h"
#include "platform/win32/WidePath.h"

namespace telvane {

namespace {

// Also leaves a lone "\" and an empty text as they are. "C:\Temp\\" becomes "C:\Temp", while
// "C:\\" loses one separator and stops at the three characters of "C:\".
std::string StripTrailingSeparators(std::string path) {
  // "C:\" keeps its separator: without it the text names the drive's current folder.
  while (path.size() > 1 && (path.back() == '\\' || path.back() == '/') &&
         !(path.size() == 3 && path[1] == ':'))
    path.pop_back();
  return path;
}

// The file-system path of a special folder; empty when the shell has none.
std::string ShellFolder(int csidl) {
  PIDLIST_ABSOLUTE items = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &items)) || items == nullptr)
    return std::string();
  // SHGetPathFromIDListW is not told the buffer's length and counts on room for MAX_PATH
  // characters.
  wchar_t path[MAX_PATH] = {};
  const BOOL ok = SHGetPathFromIDListW(items, path);
  // The item list belongs to the caller once handed out; freeing it before the result is looked at
  // covers both outcomes.
  CoTaskMemFree(items);
  if (!ok || path[0] == L'\0') return std::string();
  return StripTrailingSeparators(WideToUtf8(path));
}

// An unset variable gives a null pointer, from which no std::string may be built; here it reads
// the same as an empty one.
std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// The SID of a token's user or of the owner its new objects get.
bool TokenSidMatches(HANDLE token, TOKEN_INFORMATION_CLASS what, PSID sid) {
  DWORD size = 0;
  // This call is meant to fail for want of a buffer; only the size it reports counts.
  GetTokenInformation(token, what, nullptr, 0, &size);
  if (size == 0) return false;
  std::vector<BYTE> data(size);
  if (!GetTokenInformation(token, what, data.data(), size, &size)) return false;
  // The SID lies inside data, so it is compared before the vector goes.
  const PSID mine = what == TokenUser ? reinterpret_cast<TOKEN_USER*>(data.data())->User.Sid
                                      : reinterpret_cast<TOKEN_OWNER*>(data.data())->Owner;
  return EqualSid(mine, sid) != FALSE;
}

bool OwnedByThisUser(const std::wstring& path) {
  // Backup semantics are what let CreateFileW open a directory at all, and the reparse flag opens
  // a link itself rather than the folder it leads to. READ_CONTROL is enough to read the owner.
  HANDLE dir = CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
  if (dir == INVALID_HANDLE_VALUE) return false;
  DWORD size = 0;
  GetKernelObjectSecurity(dir, OWNER_SECURITY_INFORMATION, nullptr, 0, &size);
  std::vector<BYTE> descriptor(size > 0 ? size : 1);
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  // On success owner points into descriptor, not into the handle, so the handle can be closed
  // before the comparison but the vector must stay.
  const bool haveOwner =
      size > 0 &&
      GetKernelObjectSecurity(dir, OWNER_SECURITY_INFORMATION, descriptor.data(), size, &size) &&
      GetSecurityDescriptorOwner(descriptor.data(), &owner, &defaulted) && owner != nullptr;
  CloseHandle(dir);
  if (!haveOwner) return false;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  // An elevated administrator's new objects may belong to the Administrators group instead of the
  // user, so a folder made by this very process can match only the second test.
  const bool mine =
      TokenSidMatches(token, TokenUser, owner) || TokenSidMatches(token, TokenOwner, owner);
  CloseHandle(token);
  return mine;
}

// "C:\x", "C:/x" and "\\server\share" pass; "C:x" and "\x" do not, since both depend on the
// current folder or drive.
bool IsAbsolute(const std::string& path) {
  const bool drive = path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  const bool unc = path.size() >= 2 && path[0] == '\\' && path[1] == '\\';
  return drive || unc;
}

}  // namespace

std::string GetSystemRoot() {
  const std::string root = EnvOrEmpty(TV_TEXT("TELVANE_SYSTEM_ROOT").c_str());
  if (!root.empty()) return StripTrailingSeparators(root);
  wchar_t windows[MAX_PATH] = {};
  const UINT n = GetSystemWindowsDirectoryW(windows, MAX_PATH);
  // On success n is the length without the final zero; n at or above MAX_PATH is the size that was
  // needed, with no usable path in the buffer.
  if (n < 3 || n >= MAX_PATH || windows[1] != L':') return TV_TEXT("C:\\").str();
  // Only the drive is kept: "D:\Windows" gives "D:\".
  return WideToUtf8(std::wstring(windows, 2)) + '\\';
}

std::string SystemRootPath(const std::string& relative) {
  std::string root = GetSystemRoot();
  std::string rest;
  for (const char c : relative) rest += c == '/' ? '\\' : c;
  // Leading separators go, so that the relative part always lands below the root: "/a/b" turns
  // into "\a\b", then "a\b", and with root "C:\" the result is "C:\a\b".
  const std::size_t start = rest.find_first_not_of('\\');
  rest = start == std::string::npos ? std::string() : rest.substr(start);
  if (rest.empty()) return root;
  // A drive root already ends in a separator, a root taken from the environment usually does not.
  if (root.back() != '\\') root += '\\';
  return root + rest;
}

std::string GetProgramFilesFolder() {
  return ShellFolder(CSIDL_PROGRAM_FILESX86);
}

std::string GetDesktopFolder() {
  return ShellFolder(CSIDL_DESKTOP);
}

std::string GetTempFolder() {
  wchar_t path[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, path);
  // As above, a too large n reports the size needed, not a length written.
  if (n == 0 || n > MAX_PATH) return std::string();
  std::string temp = WideToUtf8(std::wstring(path, n));
  if (!temp.empty() && temp.back() != '\\') temp += '\\';
  return temp;
}

std::string GetRuntimeFolder() {
  return StripTrailingSeparators(GetTempFolder());
}

std::string GetUserConfigFolder() {
  return ShellFolder(CSIDL_APPDATA);
}

std::string GetHomeFolder() {
  return ShellFolder(CSIDL_PROFILE);
}

std::string EnsurePrivateFolder(const std::string& path) {
  if (!IsAbsolute(path)) return std::string();
  const std::string folder = StripTrailingSeparators(path);
  const std::wstring wide = WidePath(folder);
  // A name already taken is no failure yet: the checks below decide whether it is a folder to
  // accept. Missing parent folders are not created, so those end in an empty result.
  if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return std::string();
  // A directory of its own (not a junction or link planted by someone else), owned by us.
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return std::string();
  if (!OwnedByThisUser(wide)) return std::string();
  return folder;
}

}  // namespace telvane
