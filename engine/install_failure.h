// What stopped a run of the install engine: one value, carried up unchanged
// from the step that failed through the worker to the install session, and
// the one table that turns its reason into what a window shows and the
// run's end state.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "engine/install_end_state.h"

enum class FailureReason {
  kNone,            // nothing stopped the run
  kSystemError,     // a step failed with the system error `dwError`
  kDigestMismatch,  // a file is not the payload the installer records
  kRuntimeMissing,  // the runtime is still missing after its package ran
  kProcessesKept,   // the user declined to end the processes that hold files
  kCancelled,       // Cancel stopped the run before its next file
  kWorkerNotStarted,  // the worker's thread could not be made (system error `dwError`)
  kSessionEnding,   // the Windows session is ending: stopped before the next file
};
// The last reason above; a new reason goes before it or takes its place here.
inline constexpr FailureReason kLastFailureReason = FailureReason::kSessionEnding;

struct InstallFailure {
  FailureReason reason = FailureReason::kNone;
  DWORD dwError = ERROR_SUCCESS;  // the system error, where there is one
  std::wstring strFile;           // the file it concerns, where there is one
  // The system refused the change of `strFile` because another program has
  // it open or loaded; `strPrograms` names them where the system can say
  // ("name.exe ( PID: 12 )", comma-separated), else it is empty.
  bool bInUse = false;
  std::wstring strPrograms;

  bool Failed() const { return reason != FailureReason::kNone; }

  // A step that failed with system error `error` (ERROR_SUCCESS is no failure).
  static InstallFailure SystemError(DWORD error, const std::wstring& file = std::wstring()) {
    if (error == ERROR_SUCCESS) return InstallFailure();
    InstallFailure failure;
    failure.reason = FailureReason::kSystemError;
    failure.dwError = error;
    failure.strFile = file;
    return failure;
  }
  // A file that another program has open or loaded, so that it could not
  // be replaced.
  static InstallFailure InUse(DWORD error, const std::wstring& file, const std::wstring& programs) {
    InstallFailure failure = SystemError(error, file);
    failure.bInUse = true;
    failure.strPrograms = programs;
    return failure;
  }
  static InstallFailure Because(FailureReason reason, DWORD error = ERROR_SUCCESS,
                                const std::wstring& file = std::wstring()) {
    InstallFailure failure;
    failure.reason = reason;
    failure.dwError = error;
    failure.strFile = file;
    return failure;
  }
};

// What a window shows of a run that ended; the window gives each its text.
enum class RunEndView {
  kCompleted,  // the run completed
  kStopped,    // the run stopped without a system error: Install offered again
  kFailed,     // the run failed: the failure's detail below the text
};

// How a run that stopped for `reason` ends: one row per reason.
struct RunEnd {
  FailureReason reason;
  RunEndView view;                     // what the window shows
  InstallEndState endState;            // when someone answers questions
  InstallEndState unattendedEndState;  // when nobody does
  bool bByError;                       // the system error decides instead (a full volume: kDiskFull)
  bool bStaysOpen;                     // someone who answers may press Install again
};

// The row of `reason`.
const RunEnd& FindRunEnd(FailureReason reason);
// Every row, for a walk over the table.
const RunEnd* RunEndRows(size_t* count);
// The end state of a run that stopped with `failure`, for a person who
// answers or nobody.
InstallEndState RunEndState(const InstallFailure& failure, bool answered);


// The text shown below the failure message: "* %d: %s", with the file's name
// where there is one; for a file in use, "* %d: <file> is open or loaded in
// another program", followed by ": <programs>" where they are known. Empty
// for a failure without a system error.
std::wstring FormatFailureDetail(const InstallFailure& failure);
