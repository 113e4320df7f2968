// The window of a run that nobody watches ("/QUIET"): a top-level window
// that is never shown. It runs the checks and the run, takes the run's
// progress, and answers the end of the Windows session, which Windows sends
// to top-level windows only, hidden ones included.
#pragma once

#include <windows.h>

#include "shell/run_options.h"
#include "shell/session_end_answer.h"

class InstallLog;
class InstallSession;
class QuietPerson;

class QuietRunWindow {
 public:
  // Every argument outlives the window; `log` may be null.
  QuietRunWindow(InstallSession& session, QuietPerson& person, InstallLog* log);
  ~QuietRunWindow();
  QuietRunWindow(const QuietRunWindow&) = delete;
  QuietRunWindow& operator=(const QuietRunWindow&) = delete;

  // See SessionEndAnswer::SetHandler.
  SessionEndAnswer& SessionEnd() { return session_end_; }

  // Makes the window, runs the checks and, where they let it, one run, and
  // returns once the window has ended: ERROR_SUCCESS, or the system's error
  // when the window could not be made (nothing was checked or changed).
  DWORD Run(const RunOptions& options);

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam);
  // The worker has told that the run ended, or could not start: the run
  // ends, and the window with it.
  void OnRunEnded();

  InstallSession& session_;
  QuietPerson& person_;
  InstallLog* log_;
  SessionEndAnswer session_end_;
  HWND window_ = nullptr;
};
