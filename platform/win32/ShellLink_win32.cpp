// Shortcuts as shell links (.lnk) written through the shell's link object (IShellLinkW) and saved
// with IPersistFile. Narrow arguments are UTF-8 (a text that is not is read in the ANSI code page)
// and reach the link object as UTF-16, so any name survives whatever the ANSI code page.
#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ModulePath.h"
#include "platform/PathRules.h"
#include "platform/ScrambledLiteral.h"
#include "platform/ShellLink.h"
#include "platform/SystemPaths.h"
#include "platform/WideText.h"
#include "platform/win32/WidePath.h"

namespace telvane {

namespace {

// Releases a COM interface when the holder goes.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (p_ != nullptr) p_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T* get() const { return p_; }
  T** out() { return &p_; }
  void** outVoid() { return reinterpret_cast<void**>(&p_); }

 private:
  T* p_ = nullptr;
};

// A link name is one file name: text from elsewhere (a display name) must not lead out of the
// folder or into a stream of another file.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("\\/:") == std::string::npos;
}

// "<folder>\<file part of target>" with the file's extension replaced by lnk.
bool LinkPathFromTarget(const std::string& folder, const std::string& target, std::string& out) {
  const std::size_t slash = target.rfind('\\');
  if (slash == std::string::npos) return false;
  std::string base = target.substr(slash + 1);
  const std::size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.erase(dot);
  if (!IsPlainFileName(base)) return false;
  out = folder + TV_TEXT("\\").str() + base + TV_TEXT(".lnk").str();
  return true;
}

// The file name made from a text of the server (the display name): control characters and the
// characters a file name cannot hold become '_', so whatever the text holds, the link is one plain
// file, and a name the system would read as a device gets '_' after its device part. Worked on in
// UTF-8, where every byte of a character beyond ASCII is 0x80 or above.
std::string PlainLinkFileName(const char* text) {
  std::string name = WideToUtf8(WidePath(text != nullptr ? text : ""));
  for (char& c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || std::strchr("<>:\"/\\|?*", c) != nullptr) c = '_';
  }
  return PathRules::NotDeviceName(name + TV_TEXT(".lnk").str());
}

// UTF-8 of a path below MAX_PATH UTF-16 units: at most three bytes for each.
char g_desktopLinkPath[MAX_PATH * 3];

}  // namespace

bool CreateShellLink(const char* target, const char* arguments, const char* folder,
                     const char* linkName, const char* iconPath, std::uint16_t hotkey,
                     const char* description, int showCommand) {
  if (folder == nullptr) return false;
  const std::string targetPath = target != nullptr ? std::string(target) : GetModuleFilePath();
  if (targetPath.empty()) return false;

  std::string linkPath;
  if (linkName != nullptr) {
    if (!IsPlainFileName(linkName)) return false;
    linkPath = std::string(folder) + TV_TEXT("\\").str() + linkName;
  } else if (!LinkPathFromTarget(folder, targetPath, linkPath)) {
    return false;
  }
  const std::wstring wideLinkPath = WidePath(linkPath);
  if (wideLinkPath.size() >= MAX_PATH) return false;

  // The calling thread's apartment; left initialised for the rest of the thread's life.
  CoInitialize(nullptr);
  ComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              link.outVoid())))
    return false;
  ComPtr<IPersistFile> file;
  if (FAILED(link.get()->QueryInterface(IID_IPersistFile, file.outVoid()))) return false;

  link.get()->SetPath(WidePath(targetPath).c_str());
  if (arguments != nullptr) link.get()->SetArguments(WidePath(arguments).c_str());
  if (iconPath != nullptr) link.get()->SetIconLocation(WidePath(iconPath).c_str(), 0);
  if (hotkey != 0) link.get()->SetHotkey(hotkey);
  if (description != nullptr) link.get()->SetDescription(WidePath(description).c_str());
  link.get()->SetShowCmd(showCommand);

  const HRESULT saved = file.get()->Save(wideLinkPath.c_str(), TRUE);
  std::printf(TV_TEXT("CreateShellLink save result 0x%08lx\n").c_str(),
              static_cast<unsigned long>(saved));
  return SUCCEEDED(saved);
}

const char* CreateDesktopShortcut(const char* target, const char* arguments,
                                  const char* displayName, const char* iconPath) {
  const std::string desktop = GetDesktopFolder();
  if (desktop.empty()) return nullptr;
  const std::string name = PlainLinkFileName(displayName);
  const std::string full = desktop + TV_TEXT("\\").str() + name;
  if (full.size() >= sizeof g_desktopLinkPath) {
    std::printf(TV_TEXT("CreateDesktopShortcut failed for %s\n").c_str(), full.c_str());
    return nullptr;
  }
  std::memcpy(g_desktopLinkPath, full.c_str(), full.size() + 1);
  if (CreateShellLink(target, arguments, desktop.c_str(), name.c_str(), iconPath, 0, displayName,
                      SW_SHOWNORMAL))
    return g_desktopLinkPath;
  std::printf(TV_TEXT("CreateDesktopShortcut failed for %s\n").c_str(), g_desktopLinkPath);
  return nullptr;
}

}  // namespace telvane
