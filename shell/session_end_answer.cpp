#include "shell/session_end_answer.h"

#include "engine/install_session.h"
#include "framework/ui_text.h"
#include "platform/install_log.h"
#include "resources/resource.h"

void SessionEndAnswer::Log(const wchar_t* text) const {
  if (log_ != nullptr) log_->Write(text);
}

void SessionEndAnswer::Update(HWND window) {
  if (!session_.HoldsUnfinishedRun()) {
    block_.Clear();
  } else if (!block_.IsSet()) {
    // Set as the run starts, before anyone ends the session: Windows shows
    // it beside the window's title, and a program without a visible window
    // (a quiet run's is hidden) may ask Windows to wait only when it has set
    // a reason beforehand; otherwise Windows ends it.
    block_.Set(window, LoadResString(IDS_INSTALLING));
  }
}

LRESULT SessionEndAnswer::OnQueryEndSession(HWND window) {
  if (!session_.HoldsUnfinishedRun()) return TRUE;
  // Ending now would leave the engine's files half replaced: Windows is
  // asked to wait until the run has ended.
  Update(window);
  Log(L"the Windows session is to end: asked to wait while the run is unfinished");
  return FALSE;
}

bool SessionEndAnswer::OnEndSession(bool ending) {
  if (!ending || ending_) return false;
  ending_ = true;
  // The system may end the process once this returns: what the run left
  // unfinished goes back first, and the process ends with its own code.
  const bool unfinished = session_.HoldsUnfinishedRun();
  if (!unfinished) Log(L"the Windows session is ending");
  const InstallEndState end = unfinished ? session_.EndAtSessionEnd() : session_.EndState();
  block_.Clear();
  if (ended_) ended_(end);
  return true;
}
