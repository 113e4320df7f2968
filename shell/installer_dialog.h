// The installer's only window: status line, progress bar, Install and Cancel.
#pragma once

#include <memory>
#include <string>

#include "engine/install_status.h"
#include "engine/install_thread.h"
#include "engine/rollback_journal.h"
#include "framework/dialog.h"
#include "framework/progress_control.h"
#include "platform/scoped_handle.h"
#include "shell/exit_codes.h"
#include "shell/run_options.h"

// How long the end of a run waits for the worker's clean-up (the private
// folder's removal takes well under a second); a worker still busy after
// that ends with the process.
inline constexpr DWORD WORKER_END_WAIT_MS = 30000;

// How long a passive run shows why it failed before it ends by itself, and
// the timer that ends it.
inline constexpr UINT PASSIVE_FAILURE_SHOWN_MS = 3000;
inline constexpr UINT_PTR PASSIVE_END_TIMER = 1;

class InstallLog;

// What a person is told of a rollback that could not finish: the failure
// text, the system's error with the file that was not put back, and that the
// next start finishes the job.
std::wstring RollbackFailureText(DWORD error, const std::wstring& file);

class CAVEngineInstallThread;
struct StatusView;  // what one status shows

class CRORadazuDeruvirodDlg : public CDialog {
 public:
  // `log` may be null; it outlives the dialog.
  CRORadazuDeruvirodDlg(const RunOptions& options, InstallLog* log, HWND parent = nullptr);

  // How this dialog's run ended.
  InstallEndState EndState() const { return m_endState; }
  // Waits up to `ms` for the last worker to end: it removes the private
  // folder on its way out, which must not be cut short by the process's end.
  void WaitForWorkerEnd(DWORD ms);
  // When a run changed files and the dialog's run did not complete, puts
  // back what this process changed (showing so while the window exists);
  // a rollback that cannot finish makes the end a failure, logged and, with
  // a window, shown (RollbackFailureText) before the process ends.
  void RollBackUnfinishedRun();

  CProgressCtrl m_progress;
  InstallDialogLink m_link;  // m_nInstallStatus, m_strErrorDetail and the window
  int m_bAskUser = 1;
  CAVEngineInstallThread* m_pInstallThread = nullptr;  // known worker; never dereferenced after start
  av::ScopedHandle m_hWorkerThread;  // the last worker's thread, to wait for its end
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
  // The request of a new run: the dialog's side, the question and the pipeline's settings.
  InstallRequest MakeInstallRequest();
  // Refreshes the setup-information file's shortcuts on a thread started for
  // that, waiting for it; on this thread when no thread can be started.
  void RefreshShortcutsOnOwnThread();
  void OnBnClickedInstall();
  void OnBnClickedCancel();
  void OnSysCommand(WPARAM command, LPARAM lparam);
  void OnLButtonDown(LPARAM point);
  bool OnPaint();
  void ShowControl(int id, bool shown);
  void ForgetWorker();
  // Shows "<file> ( i+1/15 )" and moves the progress bar to row `i`.
  void ShowFileProgress(int i);
  void Log(const std::wstring& text);

  std::shared_ptr<InstallRunControl> m_pRunControl;  // cancel flag of the current run
  RunOptions m_options;
  std::wstring m_strProgramFiles;  // looked up once, while the window is created
  RollbackJournal m_journal;       // what this process's runs changed
  InstallLog* m_pLog;
  // A window that was never created ends the run as not started.
  InstallEndState m_endState = InstallEndState::kNotStarted;
};
