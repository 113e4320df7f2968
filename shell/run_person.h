// The people an install session can have: one who answers in a window,
// nobody who answers ("/PASSIVE", the window showing the progress), and
// nobody at all ("/QUIET", no window). Quiet and passive runs differ from a
// run with questions here and nowhere else in the run.
#pragma once

#include <windows.h>

#include <string>

#include "engine/install_person.h"

class CRORadazuDeruvirodDlg;

// The message that tells a run's window how far the run has come; its
// WPARAM is a RunProgress.
inline constexpr UINT WM_INSTALL_PROGRESS = WM_USER + 1001;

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
  // The window this person sits at, from its creation to its end; null
  // before and after (nothing is drawn then).
  void SetDialog(CRORadazuDeruvirodDlg* dialog) { dialog_ = dialog; }

  bool Answers() const override { return true; }
  bool Watches() const override { return true; }
  int AskYesNo(const std::wstring& question) override;
  void PostProgress(RunProgress progress) override;
  void ShowFileProgress(int row) override;
  void ShowRollingBack() override;
  void ShowRolledBack() override;
  void ShowRollbackNotFinished(DWORD error, const std::wstring& file) override;

 protected:
  bool HasWindow() const;
  HWND Owner() const;
  CRORadazuDeruvirodDlg* dialog_ = nullptr;
};

// Nobody answers but someone watches ("/PASSIVE"): every question gets No,
// the window shows the progress, and a rollback that cannot finish for a
// moment.
class UnattendedPerson : public WindowPerson {
 public:
  bool Answers() const override { return false; }
  int AskYesNo(const std::wstring&) override { return IDNO; }
  void ShowRollbackNotFinished(DWORD error, const std::wstring& file) override;
};

// Nobody at all ("/QUIET"): every question gets No, nothing is shown or
// paced for the eye; the run's progress goes to the hidden window that
// waits for its end.
class QuietPerson : public InstallPerson {
 public:
  // The hidden window that takes the progress; set while it lives.
  void SetWindow(HWND window) { window_ = window; }

  bool Answers() const override { return false; }
  bool Watches() const override { return false; }
  int AskYesNo(const std::wstring&) override { return IDNO; }
  void PostProgress(RunProgress progress) override;
  void ShowFileProgress(int) override {}
  void ShowRollingBack() override {}
  void ShowRolledBack() override {}
  void ShowRollbackNotFinished(DWORD, const std::wstring&) override {}

 private:
  HWND window_ = nullptr;
};
