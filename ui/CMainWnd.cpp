/*
 * Drives the installer's main window and the one worker thread that runs the setup engine.
 * InitWindow prepares the controls and starts the worker at once; a click on the install button,
 * or a silent run, also shows the progress page and hands the engine the install folder. The
 * engine answers through OnEngineEvent, which either reports a failure or calls OnSetupFinished to
 * register the application and show the finish page. Code outside the UI thread must reach the
 * controls through RunOnMainWindow, which does nothing once the window is gone.
 */
#include "ui/CMainWnd.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/EngineCallback.h"
#include "engine/PackageKeys.h"
#include "engine/SetupEngine.h"
#include "platform/DeploymentProfile.h"
#include "platform/FileHelpers.h"
#include "platform/ProcessExit.h"
#include "platform/ScrambledLiteral.h"
#include "platform/WebAddress.h"
#include "telemetry/EventReporter.h"
#include "ui/AppRegistration.h"
#include "ui/CMsgWnd.h"
#include "ui/CNetErrWnd.h"
#include "ui/ClientNames.h"
#include "ui/ClientShutdown.h"
#include "ui/CurrentFilesFolder.h"
#include "ui/DeveloperSwitches.h"
#include "ui/FileNameParameters.h"
#include "ui/InstallCompletion.h"
#include "ui/InstallDirectory.h"
#include "ui/LaunchOptions.h"
#include "ui/ProgressPoller.h"
#include "ui/SetupDictionary.h"
#include "ui/kit/CButtonUI.h"
#include "ui/kit/CEditUI.h"
#include "ui/kit/CFolderChooserUI.h"
#include "ui/kit/COptionUI.h"
#include "ui/kit/CPaintManagerUI.h"
#include "ui/kit/CProgressUI.h"
#include "ui/kit/CTabLayoutUI.h"

namespace telvane {

// Set by the constructor and not cleared when the window closes, so a non-null value does not mean
// the window still exists; g_mainWndOpen tells that.
CMainWnd* g_mainWnd = nullptr;

namespace {

constexpr ScrambledLiteral kClassName("Telvane安装向导");
constexpr ScrambledLiteral kSkinFile("mainwnd.xml");
constexpr ScrambledLiteral kClickType("click");
constexpr ScrambledLiteral kSelectChangedType("selectchanged");
constexpr ScrambledLiteral kTabPagesName("tabPages");
constexpr ScrambledLiteral kStatusTextName("statusText");
constexpr ScrambledLiteral kInstallButtonName("installBtn");
constexpr ScrambledLiteral kBrowseButtonName("browseBtn");
constexpr ScrambledLiteral kLinkButton1Name("linkBtn1");
constexpr ScrambledLiteral kLinkButton2Name("linkBtn2");
constexpr ScrambledLiteral kStartButtonName("startBtn");
constexpr ScrambledLiteral kAgreeOptionName("agreeOption");
constexpr ScrambledLiteral kProgressBarName("progressBar");
constexpr ScrambledLiteral kDirEditName("dirEdit");
constexpr ScrambledLiteral kCustomToggleName("customToggle");
constexpr const char* kCustomPanelName = "customPanel";
constexpr ScrambledLiteral kCloseClientMessage("安装前需要关闭正在运行的 Telvane，是否继续？");
constexpr ScrambledLiteral kChooserTitle("从下面选择文件夹:");
constexpr ScrambledLiteral kFinishText("安装完成");
constexpr ScrambledLiteral kFailedFormat("install failed err:%d");
constexpr ScrambledLiteral kNotCompletedTitle(
    "安装未能完成  The installation could not be completed");
constexpr ScrambledLiteral kNotCompletedText(
    "请检查磁盘空间和安装目录后重试。Check the free space and the install folder, then try again.");

// Positions in the skin's tabPages control; they must follow the order of the pages there.
constexpr int kPageSetup = 0;
constexpr int kPageProgress = 1;
constexpr int kPageFinish = 2;
// How long the process waits for events still being uploaded when it ends on its own (not by the
// window's close, whose event is awaited anyway).
constexpr int kPendingEventsWaitMs = 5000;

// True until the main window's window is destroyed (the object itself lives until the process
// ends); read and written on the UI thread only.
bool g_mainWndOpen = false;

// Code 7 gives "install failed err:7". The longest 32-bit number still fits the buffer, and
// snprintf would cut the text rather than overrun it.
std::string FailureText(std::int32_t code) {
  char text[64];
  std::snprintf(text, sizeof text, kFailedFormat.str().c_str(), static_cast<int>(code));
  return text;
}

// Ends the process once the events already handed over (a failure, the timings) have been
// delivered or their uploads have given up, so ending never loses the last word of a run.
[[noreturn]] void EndAfterEvents(int code) {
  EventReporter::WaitForPendingEvents(kPendingEventsWaitMs);
  EndProcess(code);
}

}  // namespace

// Runs fn on the UI thread and tells whether it ran. The open check is made inside the invoked
// function because the flag belongs to the UI thread; checked earlier, the window could close
// before fn starts. fn and ran are captured by reference, so the invocation has to be over before
// this function returns. Callers use a false result to stop work that needs the window.
bool RunOnMainWindow(const std::function<void(CMainWnd&)>& fn) {
  bool ran = false;
  CPaintManagerUI::InvokeOnUIThread([&] {
    if (!g_mainWndOpen || g_mainWnd == nullptr) return;
    fn(*g_mainWnd);
    ran = true;
  });
  return ran;
}

// The application name and test mode are settled here because InitWindow already needs both for
// the dictionary and the event reporter. g_mainWnd is set last, so whoever finds it non-null sees
// these members filled in.
CMainWnd::CMainWnd() {
  AddNotifyHandler(kSelectChangedType.str(), [this](TNotifyUI& msg) { OnAgreeChanged(msg); });
  m_displayName = TV_TEXT("Telvane").str();
  OpenDebugConsole();
  m_testMode = ReadTestMode();
  SetupEngine::Instance();
  ParseFileName();
  g_mainWnd = this;
  g_mainWndOpen = true;
}

CMainWnd::~CMainWnd() = default;

std::string CMainWnd::ClassName() {
  return kClassName.str();
}

std::string CMainWnd::GetWindowClassName() const {
  return kClassName.str();
}

std::string CMainWnd::GetSkinFile() {
  return kSkinFile.str();
}

void CMainWnd::OnFinalMessage(HWND hwnd) {
  WindowImplBase::OnFinalMessage(hwnd);
  // From here on RunOnMainWindow returns false, so a worker that finishes late no longer touches
  // controls of a destroyed window.
  g_mainWndOpen = false;
  CPaintManagerUI::PostQuitMessage(0);
  // The object stays: the worker still reaches it through g_mainWnd, and the process ends right
  // after the loop.
}

// Only adds the close event: handled stays false, so the normal close processing goes on and
// destroys the window.
LRESULT CMainWnd::OnClose(UINT /*msg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, bool& handled) {
  EventReporter::Instance().ReportWindowClose();
  handled = false;
  return 0;
}

// Timer ticks are looked at but not consumed; handled is false for every message.
LRESULT CMainWnd::HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM /*lParam*/, bool& handled) {
  if (msg == WM_TIMER) OnProgressTimer(static_cast<UINT>(wParam));
  handled = false;
  return 0;
}

// The order matters: the default folder must be in the directory box before StartInstall, because
// a silent run reads the box right there, and the reporter must be initialised before the startup
// event is sent.
void CMainWnd::InitWindow() {
  WindowImplBase::InitWindow();
  // Comes before the agreement box is set below, as m_autoAgree is handed to this call and then
  // decides the box's state.
  FetchSetupDictionary();

  m_tabPages = m_pm.FindControl<CTabLayoutUI>(kTabPagesName.str());
  m_statusText = m_pm.FindControl(kStatusTextName.str());
  m_installButton = m_pm.FindControl<CButtonUI>(kInstallButtonName.str());
  m_browseButton = m_pm.FindControl<CButtonUI>(kBrowseButtonName.str());
  m_linkButton1 = m_pm.FindControl<CButtonUI>(kLinkButton1Name.str());
  m_linkButton2 = m_pm.FindControl<CButtonUI>(kLinkButton2Name.str());
  m_startButton = m_pm.FindControl<CButtonUI>(kStartButtonName.str());
  m_agreeOption = m_pm.FindControl<COptionUI>(kAgreeOptionName.str());
  m_progressBar = m_pm.FindControl<CProgressUI>(kProgressBarName.str());
  m_dirEdit = m_pm.FindControl<CEditUI>(kDirEditName.str());
  m_customToggle = m_pm.FindControl<CButtonUI>(kCustomToggleName.str());

  if (m_agreeOption != nullptr) m_agreeOption->Selected(m_autoAgree, true);
  if (m_progressBar != nullptr) m_progressBar->SetValue(0);
  SetDefaultInstallDir();

  EventReporter& reporter = EventReporter::Instance();
  reporter.Init(m_testMode, m_appName);
  reporter.ReportStartup();

  AskClientExit();
  const std::string client = ClientExecutableName();
  const std::string second = SecondExecutableName();
  // At most one of the two programs is ended here, without asking; the second name is looked at
  // only when the first is not running. A click on the install button checks both names again and
  // asks first.
  if (IsProcessRunning(client)) {
    KillProcesses(client);
  } else if (IsProcessRunning(second)) {
    KillProcesses(second);
  }

  // The worker starts in either case. A normal run passes false, so the setup page stays and the
  // engine gets no install folder until the install button is clicked.
  StartInstall(LaunchOptions::Instance().IsSilent());
}

// The handler gets the selection changes of other controls too, so the sender is compared first.
// The install button is enabled only while the agreement is selected.
void CMainWnd::OnAgreeChanged(TNotifyUI& msg) {
  if (msg.pSender == nullptr || msg.pSender != m_agreeOption) return;
  if (m_installButton != nullptr) m_installButton->SetEnabled(m_agreeOption->IsSelected());
}

// Clicks on the install, link and start buttons are fully handled here and return. The toggle and
// browse clicks, like all other notifications, go on to the base class.
void CMainWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == kClickType.str() && msg.pSender != nullptr) {
    CControlUI* sender = msg.pSender;
    if (sender == m_installButton) {
      RunInstallSequence();
      return;
    }
    if (sender == m_linkButton1) {
      OpenLink(DeploymentProfile::Get().web_address_1);
      return;
    }
    if (sender == m_linkButton2) {
      OpenLink(DeploymentProfile::Get().web_address_2);
      return;
    }
    if (sender == m_customToggle) {
      if (CControlUI* panel = m_pm.FindControl(kCustomPanelName)) {
        panel->SetVisible(!panel->IsVisible());
      }
    } else if (sender == m_browseButton) {
      BrowseInstallDir();
    } else if (sender == m_startButton) {
      // The button belongs to the finish page: before it is shown there is nothing to start.
      if (m_finishShown) LaunchClient();
      return;
    }
  }
  WindowImplBase::Notify(msg);
}

void CMainWnd::OpenLink(const std::string& address) {
  if (!address.empty()) OpenWebAddress(address.c_str());
}

bool CMainWnd::ShowCustomPanel(bool show) {
  if (CControlUI* panel = m_pm.FindControl(kCustomPanelName)) panel->SetVisible(show);
  return true;
}

// The path of an install click. Each refusal returns before StartInstall, so the setup page stays
// and the user can click again. The click event is reported first and therefore also counts
// attempts that are then called off.
void CMainWnd::RunInstallSequence() {
  ShowCustomPanel(false);
  EventReporter::Instance().ReportInstallClick();
  if (!EnsureClientClosed()) return;
  for (const std::string& name : {ClientExecutableName(), SecondExecutableName()}) {
    if (!IsProcessRunning(name)) continue;
    const std::string message = kCloseClientMessage.str();
    // A result of 0 means the user declined: nothing is ended and the install does not go on.
    if (ShowMessageDialog(GetHWND(), message, message) == 0) return;
    KillProcesses(name);
    break;  // only the first one found is asked about
  }
  StartInstall(true);
}

// Called on the UI thread, first from InitWindow and again for each install click. The two halves
// are independent: prepare shows the progress and passes on the folder, while the worker is
// started once. In a silent run both happen in one call, and the folder is set before the thread
// exists; in a normal run the folder reaches an engine whose worker was started earlier.
void CMainWnd::StartInstall(bool prepare) {
  if (prepare) {
    if (m_tabPages != nullptr) m_tabPages->SelectItem(kPageProgress);
    SetTimer(ProgressPoller::kTimerId, ProgressPoller::kPeriodMs);
    PrepareInstallDir();
  }
  if (!m_workerStarted) {
    // Set before the thread is made and taken back only if that fails, so two workers never run
    // the engine side by side.
    m_workerStarted = true;
    // Before the folder is chosen, installed files are looked for where the last install went.
    SetupEngine::Instance().SetCurrentFilesFolder(CurrentFilesFolder::Choose(m_appName).c_str());
    // A signed package is checked against the profile's keys and must not be older than what
    // this application's last install recorded.
    const InstalledPackage installed = ReadInstalledPackage(m_appName);
    // The files folder, the keys and the recorded version are all set before the thread starts, so
    // the worker finds them in place when it calls Run.
    SetupEngine::Instance().SetPackageKeys(PackageKeysFromProfile(DeploymentProfile::Get()),
                                           installed.version, installed.issued);
    try {
      // Detached because nobody joins it: the process ends without waiting for the worker.
      std::thread(InstallWorker, static_cast<void*>(this)).detach();
    } catch (const std::exception&) {
      m_workerStarted = false;  // no thread could be made; a later click tries again
    }
  }
}

// The thread's entry. It ignores its parameter, as the engine's events reach the window through
// g_mainWnd. An exception leaving a thread function would terminate the process, hence the
// catch-all.
unsigned InstallWorker(void* /*parameter*/) {
  try {
    SetupEngine::Instance().Run(&OnEngineEvent, nullptr);
  } catch (...) {
    // The engine reports its own failures; nothing may end the process from here.
  }
  return 0;
}

// Receives the engine's result. Every code other than kEngineFinished is reported as a failure
// first, so the event is handed over before a dialog or the end of the process. A manifest that
// could not be fetched shows the network-error dialog, a package that was not verified or a failed
// directory shows the same dialog with other texts, and any further code is only reported.
void OnEngineEvent(std::int32_t code, const char* /*detail*/) {
  if (code == kEngineFinished) {
    if (g_mainWnd != nullptr) g_mainWnd->OnSetupFinished();
    return;
  }
  const bool networkError = code == kEngineManifestNotFetched;
  EventReporter::Instance().ReportInstallFailed(FailureText(code), networkError);
  // Does not return: an unattended run shows no dialog and gives the engine's code as its exit
  // code.
  if (LaunchOptions::Instance().IsSilent()) EndAfterEvents(static_cast<int>(code));
  if (g_mainWnd == nullptr) return;
  if (networkError) {
    g_mainWnd->ShowNetworkError();
  } else if (code == kEnginePackageNotVerified || code == kEngineDirectoryFailed) {
    g_mainWnd->ShowNetworkError(kNotCompletedTitle.str(), kNotCompletedText.str());
  }
}

// Shows the dialog on the UI thread. A non-zero result ends the process with code 0; after a zero
// result the window stays open. When the window is already gone nothing is shown, and the result
// is true all the same.
bool CMainWnd::ShowNetworkError(const std::string& first, const std::string& second) {
  RunOnMainWindow([&](CMainWnd& wnd) {
    if (ShowNetErrDialog(wnd.GetHWND(), first, second) != 0) EndAfterEvents(0);
  });
  return true;
}

// Works in three parts: a visit to the UI thread stops the progress timer and reads the folder,
// the completion steps then run on the calling thread so the window stays responsive, and a second
// visit shows the finish page. If the window closes in between, the second visit does nothing.
void CMainWnd::OnSetupFinished() {
  std::string dirText;
  const bool alive = RunOnMainWindow([&](CMainWnd& wnd) {
    wnd.SetStatusText(kFinishText.str());
    wnd.KillTimer(ProgressPoller::kTimerId);
    dirText = wnd.ReadInstallDir();
  });
  // The window was gone before the completion began: the process is ending with it.
  if (!alive) return;

  InstallCompletion::Parameters run;
  run.appName = m_appName;
  run.fileParams[0] = m_fileParam1;
  run.fileParams[1] = m_fileParam2;
  run.fileParams[2] = m_fileParam3;
  run.fileParams[3] = m_fileParam4;
  run.testMode = m_testMode;
  run.appNameDefaulted = m_appNameDefaulted;
  run.displayName = m_displayName;
  run.clientExeName = m_clientExeName;
  InstallCompletion completion(std::move(run));

  // The folder comes first because the later steps work with files inside it. The two names are
  // read back only after FetchAppInfo, which may have changed them, and the client path is
  // composed after that.
  m_installDir = completion.ComposeInstallDir(dirText);
  completion.FetchAppInfo();
  m_displayName = completion.DisplayName();
  m_clientExeName = completion.ClientExeName();
  completion.StoreIcon();
  m_clientExePath = completion.ComposeClientExePath();
  if (!LaunchOptions::Instance().IsNoShortcut()) completion.CreateShortcut();
  completion.RegisterUrlProtocol(m_appName);
  completion.WriteAppRegistration(MachineKeyPath(m_appName));
  // The signed package now installed: a later run refuses older ones.
  InstalledPackage accepted;
  accepted.version = SetupEngine::Instance().AcceptedPackageVersion();
  accepted.issued = SetupEngine::Instance().AcceptedPackageIssued();
  // Version 0 means the engine accepted no signed package; the earlier record is then left alone
  // instead of being overwritten with zeros.
  if (accepted.version > 0) WriteInstalledPackage(m_appName, accepted);
  completion.ReportInstall();

  RunOnMainWindow([](CMainWnd& wnd) {
    if (wnd.m_tabPages != nullptr) wnd.m_tabPages->SelectItem(kPageFinish);
    // Set on the UI thread, where Notify reads it, and after m_clientExePath has been filled in,
    // so the start button cannot launch an empty path.
    wnd.m_finishShown = true;
  });
  // LaunchClient does not return, so a silent run with autostart ends inside it and never reaches
  // the next check.
  if (LaunchOptions::Instance().IsAutoStart()) LaunchClient();
  // An unattended run has nobody to look at the finish page.
  if (LaunchOptions::Instance().IsSilent()) EndAfterEvents(0);
}

// Starts the client and ends the process, so it never returns. It can be called from the
// completion and from the start button at the same time; the second caller waits at the lock until
// the process is gone.
void CMainWnd::LaunchClient() {
  // Held until the process ends: the autostart and the start button never both start the client.
  static std::mutex launching;
  launching.lock();
  InstallCompletion::StartClient(m_clientExePath, m_installDir);
  EndAfterEvents(0);
}

// The poller decides what to show and calls back through this object, which supplies the engine's
// counts and the clock and takes the texts, bar values and reports.
int CMainWnd::OnProgressTimer(UINT timerId) {
  return ProgressPoller::Instance().OnProgressTimer(timerId, m_shownByProgress, *this);
}

std::int32_t CMainWnd::GetDoneUnits() {
  return SetupEngine::Instance().GetDoneUnits();
}

std::int32_t CMainWnd::GetTotalUnits() {
  return SetupEngine::Instance().GetTotalUnits();
}

// Milliseconds of a steady clock, so changing the system time does not disturb measured intervals.
// The 32-bit value wraps after about 49.7 days; an unsigned difference of two values stays right
// across one wrap.
std::uint32_t CMainWnd::GetTickCount() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void CMainWnd::ShowProgressWindow() {
  CWindowWnd::ShowWindow(true, false);
}

void CMainWnd::SetStatusText(const std::string& text) {
  if (m_statusText != nullptr) m_statusText->SetText(text);
}

void CMainWnd::SetProgressValue(int value) {
  if (m_progressBar != nullptr) m_progressBar->SetValue(value);
}

void CMainWnd::ReportStall(const std::string& percentText) {
  EventReporter::Instance().ReportStall(percentText);
}

void CMainWnd::ReportMilestone(std::int32_t milestone, std::int32_t elapsedMs) {
  EventReporter::Instance().ReportProgressMilestone(milestone, elapsedMs);
}

bool CMainWnd::FetchSetupDictionary() {
  // The telvane:: prefix is needed here and in the similar wrappers below: inside the class the
  // plain name finds the member itself, and OpenDebugConsole, for one, would call itself without
  // end.
  return telvane::FetchSetupDictionary(m_testMode, m_appName, m_autoAgree);
}

bool CMainWnd::ParseSetupDictionary(const std::string& answer) {
  return telvane::ParseSetupDictionary(answer, m_appName, m_autoAgree);
}

void CMainWnd::SetDefaultInstallDir() {
  const std::string text = InstallDirectory::DefaultText();
  // When there is no default, the box keeps the text the skin gave it.
  if (!text.empty() && m_dirEdit != nullptr) m_dirEdit->SetText(text);
}

void CMainWnd::BrowseInstallDir() {
  // The chooser opens where the directory box points (an empty box means the default).
  const std::string text = ReadInstallDir();
  const std::string start =
      InstallDirectory::MakeAbsolute(text.empty() ? InstallDirectory::DefaultText() : text);
  std::string path;
  // A cancelled chooser leaves the directory box as it was.
  if (!CFolderChooserUI::Browse(nullptr, kChooserTitle.str(), start, path)) return;
  if (FileExists(path.c_str()) && m_dirEdit != nullptr) m_dirEdit->SetText(path);
}

// A skin without the box reads like an empty box. It touches a control, so OnSetupFinished calls
// it inside RunOnMainWindow.
std::string CMainWnd::ReadInstallDir() {
  return m_dirEdit != nullptr ? m_dirEdit->GetText() : std::string();
}

// Reads the box at each install click, so a folder changed after an earlier attempt is the one
// handed to the engine.
void CMainWnd::PrepareInstallDir() {
  const std::string dir = InstallDirectory::Prepare(ReadInstallDir(), m_appName);
  SetupEngine::Instance().SetInstallPath(dir.c_str());
}

void CMainWnd::OpenDebugConsole() {
  telvane::OpenDebugConsole();
}

bool CMainWnd::ReadTestMode() {
  return telvane::ReadTestMode();
}

// The installer's own file name carries the application name and four further values.
// m_appNameDefaulted is kept so that the completion can tell a default name from one given in the
// file name.
void CMainWnd::ParseFileName() {
  const FileNameParameters parameters = ParseInstallerFileName(InstallerFileName());
  m_appName = parameters.appName;
  m_appNameDefaulted = parameters.appNameDefaulted;
  m_fileParam1 = parameters.param1;
  m_fileParam2 = parameters.param2;
  m_fileParam3 = parameters.param3;
  m_fileParam4 = parameters.param4;
  WriteStartupLine(m_appName);
}

}  // namespace telvane
