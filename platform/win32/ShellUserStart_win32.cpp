// The program is started by the desktop shell (the process that runs with the signed-in user's
// token), reached through the shell windows' desktop entry and the shell's automation object.
#include <windows.h>

#include <exdisp.h>
#include <oleauto.h>
#include <servprov.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <cstdio>
#include <string>

#include "platform/ProcessLauncher.h"
#include "platform/ScrambledLiteral.h"
#include "platform/ShellUserStart.h"
#include "platform/win32/WidePath.h"

namespace telvane {

namespace {

using Microsoft::WRL::ComPtr;

// A COM apartment for the calling thread while the call runs (none is left behind).
class ComScope {
 public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  // A thread already in the multithreaded apartment can make the calls as well.
  bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT result_;
};

// A VARIANT holding a string (or nothing), cleared when it goes.
class VariantText {
 public:
  explicit VariantText(const std::wstring* text) {
    VariantInit(&value_);
    if (text == nullptr) return;
    value_.vt = VT_BSTR;
    value_.bstrVal = SysAllocStringLen(text->data(), static_cast<UINT>(text->size()));
  }
  ~VariantText() { VariantClear(&value_); }
  VariantText(const VariantText&) = delete;
  VariantText& operator=(const VariantText&) = delete;
  bool ok() const { return value_.vt != VT_BSTR || value_.bstrVal != nullptr; }
  VARIANT& get() { return value_; }

 private:
  VARIANT value_;
};

// The desktop shell's automation object, or null when there is no desktop shell to ask.
ComPtr<IShellDispatch2> DesktopShellDispatch() {
  if (GetShellWindow() == nullptr) return nullptr;
  ComPtr<IShellWindows> windows;
  if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER,
                              IID_PPV_ARGS(&windows))))
    return nullptr;
  VARIANT location;
  VariantInit(&location);
  location.vt = VT_I4;
  location.lVal = CSIDL_DESKTOP;
  VARIANT root;
  VariantInit(&root);
  long hwnd = 0;
  ComPtr<IDispatch> desktop;
  // S_FALSE: no desktop window is registered.
  if (windows->FindWindowSW(&location, &root, SWC_DESKTOP, &hwnd, SWFO_NEEDDISPATCH,
                            &desktop) != S_OK ||
      desktop == nullptr)
    return nullptr;
  ComPtr<IServiceProvider> services;
  ComPtr<IShellBrowser> browser;
  ComPtr<IShellView> view;
  ComPtr<IDispatch> background;
  ComPtr<IShellFolderViewDual> folderView;
  ComPtr<IDispatch> application;
  ComPtr<IShellDispatch2> shell;
  if (FAILED(desktop.As(&services)) ||
      FAILED(services->QueryService(SID_STopLevelBrowser, IID_PPV_ARGS(&browser))) ||
      FAILED(browser->QueryActiveShellView(&view)) || view == nullptr ||
      FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_PPV_ARGS(&background))) ||
      FAILED(background.As(&folderView)) || FAILED(folderView->get_Application(&application)) ||
      application == nullptr || FAILED(application.As(&shell)))
    return nullptr;
  return shell;
}

bool ShellExecuteAsDesktopUser(const std::string& path, const char* workingDirectory) {
  const ComScope com;
  if (!com.usable()) return false;
  const ComPtr<IShellDispatch2> shell = DesktopShellDispatch();
  if (shell == nullptr) return false;
  const std::wstring file = WidePath(path);
  BSTR fileText = SysAllocStringLen(file.data(), static_cast<UINT>(file.size()));
  if (fileText == nullptr) return false;
  const std::wstring directory =
      workingDirectory != nullptr ? WidePath(workingDirectory) : std::wstring();
  VariantText arguments(nullptr);
  VariantText folder(directory.empty() ? nullptr : &directory);
  VariantText operation(nullptr);
  VARIANT show;
  VariantInit(&show);
  show.vt = VT_I4;
  show.lVal = SW_SHOWNORMAL;
  HRESULT result = E_OUTOFMEMORY;
  if (folder.ok())
    result = shell->ShellExecute(fileText, arguments.get(), folder.get(), operation.get(), show);
  SysFreeString(fileText);
  return SUCCEEDED(result);
}

}  // namespace

bool StartAsShellUser(const std::string& path, const char* workingDirectory) {
  if (path.empty() || path.find('"') != std::string::npos) return false;
  if (ShellExecuteAsDesktopUser(path, workingDirectory)) return true;
  std::printf(TV_TEXT("launch: the desktop shell cannot start %s: starting it with the "
                      "installer's own rights\n")
                  .c_str(),
              path.c_str());
  return StartProcess(path, {}, workingDirectory);
}

}  // namespace telvane
