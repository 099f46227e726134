#include "app/RunInstaller.h"

#include <clocale>
#include <new>
#include <string>

#include "app/FetchSkinPackage.h"
#include "net/TransferLibrary.h"
#include "platform/RuntimeLibraryProbe.h"
#include "platform/ScrambledLiteral.h"
#include "platform/SingleInstanceLock.h"
#include "ui/CMainWnd.h"
#include "ui/LaunchOptions.h"
#include "ui/kit/CMessageBoxUI.h"
#include "ui/kit/CPaintManagerUI.h"
#include "ui/kit/CResourceManager.h"
#include "ui/kit/TopLevelWindow.h"

namespace telvane {

namespace {

constexpr ScrambledLiteral kMutexName("TelvaneSetupInstance");
constexpr ScrambledLiteral kSkinFailedText("无法下载安装界面，请检查网络连接后重试。");
constexpr ScrambledLiteral kSkinFailedCaption("Telvane 安装");
constexpr ScrambledLiteral kProbeFailedText("缺少系统组件，安装界面可能无法正常显示。");
constexpr ScrambledLiteral kProbeFailedCaption("Telvane 安装");
constexpr ScrambledLiteral kResourceFile("resources.xml");
constexpr ScrambledLiteral kTitleSuffix(" 安装向导");

constexpr int kWidth = 900;
constexpr int kHeight = 600;
constexpr int kHiddenPosition = -1000;

void SetupResources() {
  CPaintManagerUI::SetResourceType(UILIB_ZIP);
  CPaintManagerUI::SetResourceZip(g_skinZipPath, true, nullptr);
  CResourceManager::GetInstance()->LoadResource(kResourceFile.str(), nullptr);
}

}  // namespace

int RunInstaller(void* moduleInstance) {
  // Text from outside (the service's names) is converted to the user's character set, as the
  // window kit's view adopts it too; without this a run without a display would use ASCII.
  std::setlocale(LC_CTYPE, "");
  // Held until the process ends; never released explicitly.
  auto* instanceLock = new (std::nothrow) SingleInstanceLock(kMutexName.str());
  if (instanceLock != nullptr && instanceLock->AlreadyExists()) {
    if (auto first = TopLevelWindow::Find(CMainWnd::ClassName())) first->SetForeground();
    return 0;
  }

  // Once, on the first thread, before the main window's engine makes the first request object and
  // before telemetry registers its exit handler (which must run before the TLS library's). A
  // failed start needs no check here: every request then fails and is handled as such.
  TransferLibrary::Init();

  LaunchOptions& options = LaunchOptions::Instance();
  options.Parse();
  const bool silent = options.IsSilent();

  CMainWnd* window = new (std::nothrow) CMainWnd();
  if (window == nullptr) return 0;

  if (!FetchSkinPackage(window->AppName(), window->TestMode())) {
    if (silent) return kExitSkinUnavailable;
    CMessageBoxUI::Show(nullptr, kSkinFailedText.str(), kSkinFailedCaption.str(),
                        MB_OK | MB_ICONWARNING);
    return 0;
  }

  CPaintManagerUI::SetInstance(moduleInstance);
  SetupResources();

  if (!ProbeRuntimeLibrary() && !silent) {
    CMessageBoxUI::Show(nullptr, kProbeFailedText.str(), kProbeFailedCaption.str(),
                        MB_OK | MB_ICONWARNING);
  }

  const std::string title = window->AppName() + kTitleSuffix.str();
  const DWORD style = WS_VISIBLE | WS_OVERLAPPEDWINDOW;
  if (silent) {
    if (window->Create(nullptr, title, style, 0, kHiddenPosition, kHiddenPosition, CW_USEDEFAULT,
                       CW_USEDEFAULT) == nullptr) {
      return 0;
    }
    window->ShowWindow(false);
  } else {
    if (window->Create(nullptr, title, style, 0, 0, 0, kWidth, kHeight) == nullptr) return 0;
    window->CenterWindow();
    window->ShowWindow(true);
  }

  CPaintManagerUI::MessageLoop();
  return 0;
}

}  // namespace telvane
