// What stopped a run of the install engine: one value, carried up unchanged
// from the step that failed through the worker to the install session, which
// turns it into the run's end state and formats and logs it once.
#pragma once

#include <windows.h>

#include <string>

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

// The status a window shows for a run that ended with `failure`
// (INSTALL_STATUS_COMPLETED when nothing failed).
int InstallStatusFor(const InstallFailure& failure);

// The text shown below the failure message: "* %d: %s", with the file's name
// where there is one; for a file in use, "* %d: <file> is open or loaded in
// another program", followed by ": <programs>" where they are known. Empty
// for a failure without a system error.
std::wstring FormatFailureDetail(const InstallFailure& failure);
