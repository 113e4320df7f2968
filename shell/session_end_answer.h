// How a window of the installer answers the end of the Windows session:
// while a run is unfinished it shows a reason and asks Windows to wait;
// when the end comes anyway, it puts the run back and ends the process with
// its code. Every call is made on the window's thread.
#pragma once

#include <windows.h>

#include <functional>

#include "engine/install_end_state.h"
#include "shell/shutdown_block.h"

class InstallLog;
class InstallSession;

class SessionEndAnswer {
 public:
  // `session` and `log` (which may be null) outlive the answer.
  SessionEndAnswer(InstallSession& session, InstallLog* log) : session_(session), log_(log) {}

  // Called with how the process's run ended when the Windows session ends,
  // once what a run left unfinished is put back: the system may end the
  // process as soon as the window has answered, so `end` ends it with its
  // exit code and does not return. Unset, the window ends as after Cancel.
  void SetHandler(std::function<void(InstallEndState)> end) { ended_ = std::move(end); }

  // Sets the reason beside `window` as a run starts, before anyone ends the
  // session, and takes it away once no run is unfinished.
  void Update(HWND window);
  // WM_QUERYENDSESSION: FALSE (wait) while a run is unfinished.
  LRESULT OnQueryEndSession(HWND window);
  // WM_ENDSESSION: true when the session ends, and the window must end now.
  bool OnEndSession(bool ending);

 private:
  void Log(const wchar_t* text) const;

  InstallSession& session_;
  InstallLog* log_;
  ShutdownBlock block_;
  std::function<void(InstallEndState)> ended_;
  bool ending_ = false;  // WM_ENDSESSION is being handled
};
