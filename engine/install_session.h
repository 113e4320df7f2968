// One run of the installer process, from the recovery at start to the end
// state: the journal, the workers and their requests, the end state of each
// run (by the table in install_failure.h), the rollback of a run that did
// not complete and the shortcut refresh after one that did. The application
// owns it; a window starts its runs, forwards Cancel and Install, and shows
// how far they have come; the session asks and tells only through its
// InstallPerson.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "engine/install_end_state.h"
#include "engine/install_failure.h"
#include "engine/rollback_journal.h"
#include "platform/scoped_handle.h"
#include "registry/uninstall_entry.h"
#include "setupinfo/shortcut_refresh.h"

class InstallPerson;
struct InstallRequest;
struct InstallRunControl;

// How long the end of a run waits for the worker's clean-up (the private
// folder's removal takes well under a second); a worker still busy after
// that ends with the process.
inline constexpr DWORD WORKER_END_WAIT_MS = 30000;
// The pause a watched run makes once it has ended, before the window closes.
inline constexpr DWORD RUN_END_PAUSE_MS = 500;
// How long the end of the Windows session waits for the worker to stop
// before its next file. Windows ends a program that has not answered
// WM_ENDSESSION within a few seconds (five by default); the rest of that
// time is for putting back.
inline constexpr DWORD SESSION_END_WORKER_WAIT_MS = 3000;

// What the session is given once, for every run of the process.
struct InstallSessionSettings {
  HMODULE hPayloadModule = nullptr;       // holds the payloads and their digests
  UninstallTexts uninstallTexts;          // display texts of the uninstall entry
  std::wstring strFilesInUseQuestion;     // format of the files-in-use question
  ShortcutRefreshOptions shortcuts;       // what a completed run refreshes
  std::function<void(const std::wstring&)> log;  // one line per event; may be unset
};

class InstallSession {
 public:
  // `person` outlives the session.
  InstallSession(InstallSessionSettings settings, InstallPerson* person);
  ~InstallSession();
  InstallSession(const InstallSession&) = delete;
  InstallSession& operator=(const InstallSession&) = delete;

  // At start, before the checks: puts back what a run that was ended before
  // it completed changed in the install folder below `program_files`, which
  // every later run installs into. ERROR_SUCCESS, or the error of a rollback
  // that cannot finish (the run then ends as failed) with the full path of
  // the file not put back in *not_restored.
  DWORD RecoverInterruptedRun(const std::wstring& program_files, std::wstring* not_restored);
  // A check refused the run before it started: it ends with `state`.
  void EndBeforeRun(InstallEndState state) { end_state_ = state; }

  // Starts a run on a new worker. False when the worker cannot be made: the
  // run has then ended with that failure (EndRun decides how).
  bool StartRun();
  // Whether a run was started and its end not yet taken by EndRun.
  bool IsRunning() const { return run_control_ != nullptr; }
  // Asks the current run to stop before its next file.
  void Cancel();

  // On the window's thread, once the worker has told that the run ended:
  // turns what ended it into the end state and logs it once. Returns the
  // row of the last run's reason (also when its end was taken before). The
  // failure's detail ("* %d: %s"), for the window, is FailureDetail() from
  // here on.
  const RunEnd& EndRun();
  const std::wstring& FailureDetail() const { return failure_detail_; }
  // After EndRun, once the window shows the end of a run that nobody can
  // start again (its row does not stay open, or nobody answers): the pause a
  // watched run makes, and the shortcut refresh after a completed run.
  void FinishRuns();

  // The end of the process's runs: waits for the last worker, puts back a
  // run that did not complete (telling the person; a rollback that cannot
  // finish makes the end a failure) and returns how the process's run ended.
  // Harmless to call again.
  InstallEndState End();
  InstallEndState EndState() const { return end_state_; }

  // Whether ending the process now would leave a run unfinished: a run has
  // been started and its end not yet taken, or what a run changed has been
  // neither completed nor put back. On the window's thread.
  bool HoldsUnfinishedRun() const;
  // The Windows session ends while HoldsUnfinishedRun: on the window's
  // thread, from WM_ENDSESSION, before the system may end the process. Stops
  // the worker before its next file (a worker recording the product after
  // its last file completes that), waiting at most
  // SESSION_END_WORKER_WAIT_MS and handling the messages the worker sends
  // the window meanwhile, and puts back what the run changed, telling the
  // person nothing that waits. A worker that does not stop in time is left
  // to the process's end, and its journal to the next start, as after a
  // kill. Returns kSessionEnded.
  InstallEndState EndAtSessionEnd();

 private:
  InstallRequest MakeRequest();
  int CloseProcessesUsingTargets();
  // Called by the worker's thread, once, before its final status.
  void TakeFailure(const InstallFailure& failure);
  void WaitForWorkerEnd(DWORD ms);
  // Puts back what this process's runs changed and logs how it went; the
  // first error, with the full path of its file in *not_restored.
  DWORD PutBackRuns(std::wstring* not_restored);
  void RefreshShortcutsOnOwnThread();
  void Log(const std::wstring& text) const;

  InstallSessionSettings settings_;
  InstallPerson* person_;
  std::wstring program_files_;  // looked up once, at start
  RollbackJournal journal_;     // what this process's runs changed
  std::shared_ptr<InstallRunControl> run_control_;  // the current run's cancel flag
  av::ScopedHandle worker_thread_;  // the last worker's thread, to wait for its end
  InstallFailure failure_;          // what ended the last run, written by its worker
  std::atomic<bool> failure_taken_{false};  // failure_ written and not yet turned into the end state
  std::wstring failure_detail_;
  FailureReason last_reason_ = FailureReason::kNone;
  bool restart_required_ = false;  // a run's package asked for a restart of Windows
  // A process whose window was never created ends as not started.
  InstallEndState end_state_ = InstallEndState::kNotStarted;
};
