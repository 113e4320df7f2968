// The people an install session can have: one who answers in a window, and
// nobody at all ("/QUIET") or nobody who answers ("/PASSIVE", the window
// showing the progress). Quiet and passive runs differ from a run with
// questions here and nowhere else in the run.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "engine/install_person.h"
#include "shell/run_options.h"

class CRORadazuDeruvirodDlg;
class InstallLog;

// How long a passive run shows why it failed before it ends by itself.
inline constexpr UINT PASSIVE_FAILURE_SHOWN_MS = 3000;

// What a person is told of a rollback that could not finish: the failure
// text, the system's error with the file that was not put back, and that the
// next start finishes the job.
std::wstring RollbackFailureText(DWORD error, const std::wstring& file);

// The person at the installer's window: asks with message boxes owned by it,
// draws on it.
class WindowPerson : public InstallPerson {
 public:
  // `dialog` outlives the person.
  explicit WindowPerson(CRORadazuDeruvirodDlg* dialog) : dialog_(dialog) {}

  bool Answers() const override { return true; }
  bool Watches() const override { return true; }
  int AskYesNo(const std::wstring& question) override;
  void PostStatus(int status) override;
  void ShowFileProgress(int row) override;
  void ShowRollingBack() override;
  void ShowRolledBack() override;
  void ShowRollbackNotFinished(DWORD error, const std::wstring& file) override;

 protected:
  bool HasWindow() const;
  CRORadazuDeruvirodDlg* dialog_;
};

// Nobody answers: every question gets No. A passive run's window shows the
// progress, and a rollback that cannot finish for a moment; a quiet run's
// window stays hidden and nothing is paced for the eye.
class UnattendedPerson : public WindowPerson {
 public:
  UnattendedPerson(CRORadazuDeruvirodDlg* dialog, bool watched) : WindowPerson(dialog), watched_(watched) {}

  bool Answers() const override { return false; }
  bool Watches() const override { return watched_; }
  int AskYesNo(const std::wstring&) override { return IDNO; }
  void ShowRollbackNotFinished(DWORD error, const std::wstring& file) override;

 private:
  bool watched_;
};

// The person `options` ask for at `dialog`'s window.
std::unique_ptr<InstallPerson> MakeRunPerson(const RunOptions& options, CRORadazuDeruvirodDlg* dialog);
