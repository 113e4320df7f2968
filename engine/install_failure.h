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

  bool Failed() const { return reason != FailureReason::kNone; }

  // A step that failed with system error `error` (ERROR_SUCCESS is no failure).
  static InstallFailure SystemError(DWORD error, const std::wstring& file = std::wstring()) {
    if (error == ERROR_SUCCESS) return InstallFailure();
    return {FailureReason::kSystemError, error, file};
  }
  static InstallFailure Because(FailureReason reason, DWORD error = ERROR_SUCCESS,
                                const std::wstring& file = std::wstring()) {
    return {reason, error, file};
  }
};

// The status a window shows for a run that ended with `failure`
// (INSTALL_STATUS_COMPLETED when nothing failed).
int InstallStatusFor(const InstallFailure& failure);

// The text shown below the failure message: "* %d: %s", with the file's name
// where there is one; empty for a failure without a system error.
std::wstring FormatFailureDetail(const InstallFailure& failure);
