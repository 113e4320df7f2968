// The person at the installer, as an install session sees them: someone who
// answers and watches (a window), watches only (a passive run) or is not
// there at all (a quiet run). The session asks and tells only through this.
#pragma once

#include <windows.h>

#include <string>

// How far a run has come, as the person is told it.
enum class RunProgress {
  kInstalling,  // the preparation is over; the files are being put in place
  kEnded,       // the worker has handed over what ended the run
};

class InstallPerson {
 public:
  InstallPerson() = default;
  virtual ~InstallPerson() = default;
  InstallPerson(const InstallPerson&) = delete;
  InstallPerson& operator=(const InstallPerson&) = delete;

  // Whether someone answers questions and can press Install again. When
  // not, every question is answered No and a run that stops ends the process.
  virtual bool Answers() const = 0;
  // Whether someone watches the progress: without, nothing is paced for the eye.
  virtual bool Watches() const = 0;
  // A yes/no question: IDYES or IDNO. Called on the worker's thread.
  virtual int AskYesNo(const std::wstring& question) = 0;
  // Tells how far the run has come without waiting for it; called on any
  // thread. At kEnded, the window's thread takes the run's end from the
  // session (InstallSession::EndRun).
  virtual void PostProgress(RunProgress progress) = 0;
  // Row `row` of the install file table is about to be handled; called on
  // the worker's thread.
  virtual void ShowFileProgress(int row) = 0;
  // What this process changed is being put back; the calling thread waits
  // for it without handling messages.
  virtual void ShowRollingBack() = 0;
  // Everything is back; a watched window shows so for a moment.
  virtual void ShowRolledBack() = 0;
  // Putting back stopped at `file` with system error `error`; the next
  // start finishes it. Called before the process ends.
  virtual void ShowRollbackNotFinished(DWORD error, const std::wstring& file) = 0;
};
