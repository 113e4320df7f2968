// The installer's window where someone watches a run (a run with questions,
// or "/PASSIVE"): status line, progress bar, Install and Cancel. It runs the
// checks, starts the install session's runs, forwards Cancel and Install to
// it, and shows how far they have come.
#pragma once

#include <string>

#include "engine/install_failure.h"
#include "engine/install_person.h"
#include "framework/dialog.h"
#include "framework/progress_control.h"
#include "shell/run_options.h"
#include "shell/session_end_answer.h"

// The timer that ends a passive run once it has shown why it stopped.
inline constexpr UINT_PTR PASSIVE_END_TIMER = 1;

class InstallLog;
class InstallSession;
struct StatusView;  // what one status shows

class CRORadazuDeruvirodDlg : public CDialog {
 public:
  // `session` and `person` (who asks and watches at this window) and `log`
  // (may be null) outlive the dialog.
  CRORadazuDeruvirodDlg(const RunOptions& options, InstallLog* log, InstallSession& session,
                        const InstallPerson& person, HWND parent = nullptr);

  // See SessionEndAnswer::SetHandler.
  SessionEndAnswer& SessionEnd() { return m_sessionEnd; }

  // Drawing, for the person at this window. Shows "<file> ( i+1/15 )" and
  // moves the progress bar to row `i`; called on the worker's thread.
  void ShowFileProgress(int i);
  // Shows that the run is being put back, painted at once.
  void ShowRollingBack();
  // Replaces the status line with `text`, painted at once.
  void ShowText(const std::wstring& text);

  CProgressCtrl m_progress;
  HICON m_hIcon = nullptr;

 protected:
  int OnCreate(LPCREATESTRUCTW create) override;
  BOOL OnInitDialog() override;
  void DoDataExchange() override;
  bool OnMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;

 private:
  void StartInstallThread();
  void OnRunProgress(RunProgress progress);
  // The run has ended (or its worker could not start): the session takes
  // its end, the window shows it and does what follows.
  void OnRunEnded();
  // Shows what a status shows: its text, the controls' visibility.
  void ApplyStatusView(const StatusView& view);
  void OnBnClickedInstall();
  void OnBnClickedCancel();
  void OnSysCommand(WPARAM command, LPARAM lparam);
  void OnLButtonDown(LPARAM point);
  bool OnPaint();
  void ShowControl(int id, bool shown);

  RunOptions m_options;
  InstallLog* m_pLog;
  InstallSession& m_session;
  const InstallPerson& m_person;
  SessionEndAnswer m_sessionEnd;
};
