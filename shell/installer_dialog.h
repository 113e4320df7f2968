// The installer's only window: status line, progress bar, Install and Cancel.
// It runs the checks, starts the install session's runs, forwards Cancel and
// Install to it, and draws the statuses the session posts.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "engine/install_person.h"
#include "engine/install_session.h"
#include "engine/install_status.h"
#include "framework/dialog.h"
#include "framework/progress_control.h"
#include "shell/exit_codes.h"
#include "shell/run_options.h"
#include "shell/shutdown_block.h"

// The timer that ends a passive run once it has shown why it stopped.
inline constexpr UINT_PTR PASSIVE_END_TIMER = 1;

class InstallLog;
struct StatusView;  // what one status shows

class CRORadazuDeruvirodDlg : public CDialog {
 public:
  // `log` may be null; it outlives the dialog.
  CRORadazuDeruvirodDlg(const RunOptions& options, InstallLog* log, HWND parent = nullptr);

  // The run this window starts and draws; its End() gives how it ended.
  InstallSession& Session() { return m_session; }
  // How this dialog's run ended so far.
  InstallEndState EndState() const { return m_session.EndState(); }
  // Called with how the process's run ended when the Windows session ends,
  // once what a run left unfinished is put back: the system may end the
  // process as soon as the window has answered, so `end` ends it with its
  // exit code and does not return. Unset, the window ends as after Cancel.
  void SetSessionEndHandler(std::function<void(InstallEndState)> end) { m_sessionEnded = std::move(end); }

  // Drawing, for the person at this window. Shows "<file> ( i+1/15 )" and
  // moves the progress bar to row `i`; called on the worker's thread.
  void ShowFileProgress(int i);
  // Shows that the run is being put back, painted at once.
  void ShowRollingBack();
  // Replaces the status line with `text`, painted at once.
  void ShowText(const std::wstring& text);

  CProgressCtrl m_progress;
  std::atomic<int> m_nInstallStatus{0};  // the last status received
  int m_bAskUser = 1;
  HICON m_hIcon = nullptr;

 protected:
  int OnCreate(LPCREATESTRUCTW create) override;
  BOOL OnInitDialog() override;
  void DoDataExchange() override;
  bool OnMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;

 private:
  void StartInstallThread();
  LRESULT OnInstallStatus(WPARAM wparam, LPARAM lparam);
  // Shows what a status shows: its text, the controls' visibility.
  void ApplyStatusView(const StatusView& view);
  void OnBnClickedInstall();
  void OnBnClickedCancel();
  void OnSysCommand(WPARAM command, LPARAM lparam);
  void OnLButtonDown(LPARAM point);
  bool OnPaint();
  void ShowControl(int id, bool shown);
  void Log(const std::wstring& text);
  // The session's end, as Windows asks and tells it: the window asks to
  // wait while a run is unfinished and, when the end comes anyway, puts
  // the run back and ends the process with its code.
  LRESULT OnQueryEndSession();
  void OnEndSession(bool ending);
  // The reason shown while a run is unfinished, taken away once it is not.
  void UpdateShutdownBlock();

  RunOptions m_options;
  InstallLog* m_pLog;
  std::unique_ptr<InstallPerson> m_pPerson;  // answers the session's questions
  InstallSession m_session;
  ShutdownBlock m_shutdownBlock;
  std::function<void(InstallEndState)> m_sessionEnded;
  bool m_bSessionEnding = false;  // WM_ENDSESSION is being handled
};
