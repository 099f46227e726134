// CMainWnd: the installer's one main window and the holder of the per-run parameters (application
// name and the four file-name values, test mode, display and icon names, install directory). It
// shows the setup, progress and finish pages, reacts to the user's clicks, makes sure the client
// is not running, starts the setup engine on the installation worker at once and hands it the
// install directory after the install click (at once in a silent run). When the engine has
// finished it drives the completion (InstallCompletion) and shows the finish page.
//
// The engine reports through OnEngineEvent on the worker thread. Whatever that does to the window
// (completion steps that touch controls, dialogs) runs on the UI thread while the worker waits;
// once the window is gone such work is skipped. Failures: code 6 shows the network-error dialog,
// codes 7 and 8 a dialog saying the installation could not be completed, every failure sends its
// event; in a silent run no dialog is shown and the process ends with the code as exit code once
// the failure event has been delivered.
//
// Created with new by the entry routine and never deleted: like the other process-wide objects it
// lives until the process ends, so g_mainWnd (set at the end of the constructor, never cleared)
// stays valid for the worker after the window is gone. Destroying the window posts the quit
// message.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ui/ProgressPollTarget.h"
#include "ui/kit/WindowImplBase.h"

namespace telvane {

class CButtonUI;
class CControlUI;
class CEditUI;
class COptionUI;
class CProgressUI;
class CTabLayoutUI;

class CMainWnd : public WindowImplBase, private ProgressPollTarget {
 public:
  CMainWnd();
  ~CMainWnd() override;

  std::string GetWindowClassName() const override;
  void InitWindow() override;
  void Notify(TNotifyUI& msg) override;

  // The window's own name for its class, from outside the object (second-instance search).
  static std::string ClassName();

  // Run parameters read at construction, for start-up (skin fetch, title).
  const std::string& AppName() const { return m_appName; }
  bool TestMode() const { return m_testMode; }

  // The network-error dialog with the given texts (empty: the layout's). Ends the process when
  // its button is chosen; true otherwise. Any thread.
  bool ShowNetworkError(const std::string& first = std::string(),
                        const std::string& second = std::string());

  // Completion, on the worker thread after engine code 1: drives InstallCompletion step by step
  // (install directory, names, icon, desktop launcher, registration, install report), shows the
  // finish page and starts the client. Control updates go to the UI thread; once the window is
  // gone they are skipped, and the routine does nothing when the window was gone before it began.
  void OnSetupFinished();

 protected:
  std::string GetSkinFile() override;
  void OnFinalMessage(HWND hwnd) override;
  LRESULT OnClose(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
  LRESULT HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;

 private:
  void OnAgreeChanged(TNotifyUI& msg);
  bool ShowCustomPanel(bool show);
  void RunInstallSequence();
  void StartInstall(bool prepare);
  void OpenLink(const std::string& address);
  int OnProgressTimer(UINT timerId);
  // Starts the installed client (exactly m_clientExePath, working directory m_installDir) when the
  // completion has composed it, then ends the process with 0 once the events handed over are
  // delivered. One caller at a time; a second one waits for the process to end. Any thread.
  [[noreturn]] void LaunchClient();

  bool FetchSetupDictionary();
  bool ParseSetupDictionary(const std::string& answer);
  void SetDefaultInstallDir();
  void BrowseInstallDir();
  std::string ReadInstallDir();
  void PrepareInstallDir();
  void OpenDebugConsole();
  bool ReadTestMode();
  void ParseFileName();

  // ProgressPollTarget
  std::int32_t GetDoneUnits() override;
  std::int32_t GetTotalUnits() override;
  std::uint32_t GetTickCount() override;
  void ShowProgressWindow() override;
  void SetStatusText(const std::string& text) override;
  void SetProgressValue(int value) override;
  void ReportStall(const std::string& percentText) override;
  void ReportMilestone(std::int32_t milestone, std::int32_t elapsedMs) override;

  CTabLayoutUI* m_tabPages = nullptr;
  CControlUI* m_statusText = nullptr;
  CButtonUI* m_installButton = nullptr;
  CButtonUI* m_browseButton = nullptr;
  CButtonUI* m_linkButton1 = nullptr;
  CButtonUI* m_linkButton2 = nullptr;
  CButtonUI* m_startButton = nullptr;
  COptionUI* m_agreeOption = nullptr;
  CProgressUI* m_progressBar = nullptr;
  CEditUI* m_dirEdit = nullptr;
  CButtonUI* m_customToggle = nullptr;

  // Per-run parameters. The completion composes the last four on the worker thread; the window
  // reads them only after the finish page is shown.
  std::string m_appName;
  std::string m_fileParam1;
  std::string m_fileParam2;
  std::string m_fileParam3;
  std::string m_fileParam4;
  std::string m_displayName;
  std::string m_clientExeName;
  std::string m_installDir;
  std::string m_clientExePath;
  bool m_testMode = false;
  bool m_shownByProgress = false;
  bool m_appNameDefaulted = false;
  bool m_autoAgree = false;

  bool m_workerStarted = false;
  // UI thread: the finish page is shown (the start button may launch the client).
  bool m_finishShown = false;
};

extern CMainWnd* g_mainWnd;

// Runs fn with the main window on the UI thread and waits for it; false (fn not run) when the
// window is gone or the message loop has ended. Any thread.
bool RunOnMainWindow(const std::function<void(CMainWnd&)>& fn);

// The engine callback (worker thread).
void OnEngineEvent(std::int32_t code, const char* detail);

// The installation worker's entry: runs the engine; the parameter is not used.
unsigned InstallWorker(void* parameter);

}  // namespace telvane
