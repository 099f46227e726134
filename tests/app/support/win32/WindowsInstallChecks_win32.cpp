/*
 * Answers each check with a registry handle, module or COM object of its own, copies the result
 * out and releases it before returning. The installer's registry checks share one view flag, while
 * the desktop and Wine settings use the process's default view. Only the desktop redirect keeps
 * state between calls: the first redirect stores the old values and the restore writes them back.
 * Nothing locks that state, so redirect and restore belong on one thread.
 */
#include "tests/app/support/WindowsInstallChecks.h"

#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include <vector>

#include "platform/WideText.h"

namespace telvane::test {

namespace {

// Without this flag a 64-bit test process would look in the 64-bit view and miss what a 32-bit
// installer wrote.
constexpr REGSAM kView = KEY_WOW64_32KEY;

HKEY RootKey(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::ClassesRoot:
      return HKEY_CLASSES_ROOT;
    case RegistryRoot::LocalMachine:
      return HKEY_LOCAL_MACHINE;
    case RegistryRoot::CurrentUser:
      return HKEY_CURRENT_USER;
  }
  return nullptr;
}

// Owns one open key for a scope. A failed open leaves the handle null, which callers test through
// get() and the destructor skips; copying is off because two owners would close the same handle
// twice.
class Key {
 public:
  Key(HKEY root, const std::wstring& path, REGSAM access) {
    if (RegOpenKeyExW(root, path.c_str(), 0, access, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// A text value of the given types; nullopt when missing or of another type.
std::optional<std::wstring> WideValue(HKEY root, const std::wstring& key, const wchar_t* name,
                                      REGSAM view, DWORD wanted1, DWORD wanted2) {
  Key open(root, key, KEY_READ | view);
  if (open.get() == nullptr) return std::nullopt;
  DWORD type = 0;
  DWORD size = 0;
  // With no buffer this only asks for the type and the size in bytes.
  if (RegQueryValueExW(open.get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
    return std::nullopt;
  if (type != wanted1 && type != wanted2) return std::nullopt;
  // The extra zeroed element ends text that was stored without a terminator: 8 bytes holding
  // "Desk" give 8 / 2 + 1 = 5 elements, and the fifth stays zero.
  std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(open.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                       &size) != ERROR_SUCCESS)
    return std::nullopt;
  // Up to the terminator the value was written with.
  return std::wstring(data.data());
}

// Owns one COM reference and releases it at the end of the scope. out() is for an empty pointer
// only: the call it is passed to overwrites the slot, and a pointer already there would lose its
// Release.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (p_ != nullptr) p_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T* operator->() const { return p_; }
  void** out() { return reinterpret_cast<void**>(&p_); }

 private:
  T* p_ = nullptr;
};

const wchar_t* const kUserShellFolders =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const wchar_t* const kShellFolders =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// The "Desktop" values from before the first redirect. An empty optional means there was no text
// value, and restoring then deletes the one written since; `saved` tells that apart from nothing
// having been kept yet.
struct SavedDesktop {
  bool saved = false;
  std::optional<std::wstring> user;
  std::optional<std::wstring> shell;
};
SavedDesktop g_savedDesktop;

// Writes the "Desktop" value below the current user's key, or deletes it when there is no text.
// The deletion's result is not reported, so a value already missing counts as success.
bool SetText(const wchar_t* key, DWORD type, const std::optional<std::wstring>& text) {
  HKEY open = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &open,
                      nullptr) != ERROR_SUCCESS)
    return false;
  LONG result = ERROR_SUCCESS;
  if (text.has_value()) {
    // The size is in bytes and includes the terminator: 4 characters take (4 + 1) * 2 = 10.
    result = RegSetValueExW(open, L"Desktop", 0, type, reinterpret_cast<const BYTE*>(text->c_str()),
                            static_cast<DWORD>((text->size() + 1) * sizeof(wchar_t)));
  } else {
    RegDeleteValueW(open, L"Desktop");
  }
  RegCloseKey(open);
  return result == ERROR_SUCCESS;
}

// Resource languages, collected for EnumResourceLanguagesW (a system callback: its calling
// convention is the system's).
BOOL CALLBACK CollectLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) {
  reinterpret_cast<std::vector<WORD>*>(param)->push_back(language);
  // FALSE would end the enumeration at this language.
  return TRUE;
}

}  // namespace

std::optional<std::string> Registry32Text(RegistryRoot root, const std::string& key,
                                          const std::string& value) {
  const std::wstring name = Utf8ToWide(value);
  // A null name selects the key's default value. REG_SZ is given for both types, so a
  // REG_EXPAND_SZ value counts as missing.
  const auto text = WideValue(RootKey(root), Utf8ToWide(key), value.empty() ? nullptr : name.c_str(),
                              kView, REG_SZ, REG_SZ);
  if (!text.has_value()) return std::nullopt;
  return WideToUtf8(*text);
}

bool Registry32KeyExists(RegistryRoot root, const std::string& key) {
  Key open(RootKey(root), Utf8ToWide(key), KEY_READ | kView);
  return open.get() != nullptr;
}

// The key must name something below the root: an empty one would open the root itself and clear
// everything under it. "SOFTWARE\Telvane" splits into the parent "SOFTWARE" and the leaf
// "Telvane"; a key without a backslash has the root as its parent. The result comes from looking
// for the key afterwards, so one that never existed counts as removed.
bool RemoveRegistry32Tree(RegistryRoot root, const std::string& key) {
  const std::wstring path = Utf8ToWide(key);
  const std::size_t slash = path.rfind(L'\\');
  const std::wstring parent = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
  const std::wstring leaf = slash == std::wstring::npos ? path : path.substr(slash + 1);
  {
    // Everything below the key, then the key itself, each in the 32-bit view.
    Key open(RootKey(root), path, KEY_READ | KEY_WRITE | DELETE | kView);
    if (open.get() != nullptr) RegDeleteTreeW(open.get(), nullptr);
  }
  {
    Key open(RootKey(root), parent, KEY_READ | KEY_WRITE | kView);
    // This call refuses a key that still has subkeys, hence the clearing first. The handle used
    // for that is closed by now; a deleted key lingers until its last handle closes.
    if (open.get() != nullptr) RegDeleteKeyExW(open.get(), leaf.c_str(), kView, 0);
  }
  return !Registry32KeyExists(root, key);
}

std::optional<ShellLinkFields> ReadShellLink(const std::filesystem::path& link,
                                             std::string& error) {
  // The result is not needed: a thread that already set COM up, in either mode, can go on, and if
  // COM is unavailable the creation below fails.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ComPtr<IShellLinkW> shellLink;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              shellLink.out()))) {
    error = "no shell link object";
    return std::nullopt;
  }
  // A second interface of the same link object: what Load reads here is what the getters of
  // shellLink return below.
  ComPtr<IPersistFile> file;
  if (FAILED(shellLink->QueryInterface(IID_IPersistFile, file.out()))) {
    error = "no IPersistFile";
    return std::nullopt;
  }
  const HRESULT loaded = file->Load(link.wstring().c_str(), STGM_READ);
  if (FAILED(loaded)) {
    // The code appears in decimal: 0x80070002 reads as 2147942402.
    error = "cannot load the link: " + std::to_string(static_cast<unsigned long>(loaded));
    return std::nullopt;
  }
  ShellLinkFields fields;
  std::vector<wchar_t> buffer(32768, L'\0');
  const int size = static_cast<int>(buffer.size());
  // SLGP_RAWPATH gives the path as stored, with environment variables left unexpanded. A getter
  // that fails leaves its field at the default, here and below.
  if (SUCCEEDED(shellLink->GetPath(buffer.data(), size, nullptr, SLGP_RAWPATH)))
    fields.target = WideToUtf8(buffer.data());
  // Cleared before each getter, so that one which succeeds without writing does not repeat the
  // previous field's text.
  buffer.assign(buffer.size(), L'\0');
  if (SUCCEEDED(shellLink->GetArguments(buffer.data(), size)))
    fields.arguments = WideToUtf8(buffer.data());
  buffer.assign(buffer.size(), L'\0');
  if (SUCCEEDED(shellLink->GetWorkingDirectory(buffer.data(), size)))
    fields.workingDirectory = WideToUtf8(buffer.data());
  buffer.assign(buffer.size(), L'\0');
  int index = -1;
  if (SUCCEEDED(shellLink->GetIconLocation(buffer.data(), size, &index))) {
    fields.iconPath = WideToUtf8(buffer.data());
    fields.iconIndex = index;
  }
  buffer.assign(buffer.size(), L'\0');
  if (SUCCEEDED(shellLink->GetDescription(buffer.data(), size)))
    fields.description = WideToUtf8(buffer.data());
  int show = 0;
  if (SUCCEEDED(shellLink->GetShowCmd(&show))) fields.showCommand = show;
  return fields;
}

std::optional<ProgramResource> ReadProgramResource(const std::filesystem::path& program, int type,
                                                   int id) {
  // Mapped as data, so none of the program's code runs and its bitness need not match this
  // process.
  const HMODULE module = LoadLibraryExW(program.wstring().c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return std::nullopt;
  std::optional<ProgramResource> found;
  std::vector<WORD> languages;
  // The callback runs before this call returns, so it may fill the local vector. A missing
  // resource leaves the vector empty; with several languages the first one listed is used.
  EnumResourceLanguagesW(module, MAKEINTRESOURCEW(type), MAKEINTRESOURCEW(id), &CollectLanguage,
                         reinterpret_cast<LONG_PTR>(&languages));
  if (!languages.empty()) {
    const HRSRC info = FindResourceExW(module, MAKEINTRESOURCEW(type), MAKEINTRESOURCEW(id),
                                       languages.front());
    const HGLOBAL loaded = info != nullptr ? LoadResource(module, info) : nullptr;
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes != nullptr) {
      ProgramResource resource;
      // Copied because the pointer leads into the mapped module, which FreeLibrary takes away. The
      // explicit length keeps zero bytes inside the resource.
      resource.bytes.assign(static_cast<const char*>(bytes), SizeofResource(module, info));
      resource.language = languages.front();
      found = resource;
    }
  }
  FreeLibrary(module);
  return found;
}

bool UnderWine() {
  // ntdll is loaded in every process, so no reference is taken; Wine's own build of it exports
  // wine_get_version.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool DisableWineMenuBuilder() {
  HKEY open = nullptr;
  // Wine keeps its load overrides for the current user here, so the setting outlasts this process.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides", 0, nullptr, 0,
                      KEY_SET_VALUE, nullptr, &open, nullptr) != ERROR_SUCCESS)
    return false;
  const wchar_t disabled[] = L"";
  const LONG result = RegSetValueExW(open, L"winemenubuilder.exe", 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>(disabled), sizeof disabled);
  RegCloseKey(open);
  return result == ERROR_SUCCESS;
}

std::filesystem::path ShellDesktopFolder() {
  wchar_t path[MAX_PATH] = {};
  // Asks for the folder in its current place, so a redirect shows, and not for the default one.
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, path)))
    return std::filesystem::path();
  return std::filesystem::path(path);
}

bool RedirectDesktopFolder(const std::filesystem::path& folder) {
  // Only the first redirect saves. After redirects to A and then B, a restore still gives the
  // folder from before A; saving again at B would have kept A.
  if (!g_savedDesktop.saved) {
    // The text is read unexpanded, so a value with environment variables in it goes back as it was
    // written.
    g_savedDesktop.user = WideValue(HKEY_CURRENT_USER, kUserShellFolders, L"Desktop", 0,
                                    REG_EXPAND_SZ, REG_SZ);
    g_savedDesktop.shell =
        WideValue(HKEY_CURRENT_USER, kShellFolders, L"Desktop", 0, REG_SZ, REG_EXPAND_SZ);
    g_savedDesktop.saved = true;
  }
  const std::wstring text = folder.wstring();
  return SetText(kUserShellFolders, REG_EXPAND_SZ, text) &&
         SetText(kShellFolders, REG_SZ, text);
}

void RestoreDesktopFolder() {
  if (!g_savedDesktop.saved) return;
  SetText(kUserShellFolders, REG_EXPAND_SZ, g_savedDesktop.user);
  SetText(kShellFolders, REG_SZ, g_savedDesktop.shell);
  // Lets the next redirect save afresh, and makes a second restore do nothing.
  g_savedDesktop.saved = false;
}

}  // namespace telvane::test
