#include "engine/install_failure.h"

#include "engine/install_status.h"
#include "platform/error_text.h"

int InstallStatusFor(const InstallFailure& failure) {
  switch (failure.reason) {
    case FailureReason::kNone:
      return INSTALL_STATUS_COMPLETED;
    case FailureReason::kSystemError:
    case FailureReason::kDigestMismatch:
    case FailureReason::kWorkerNotStarted:
      return INSTALL_STATUS_FAILED;
    case FailureReason::kRuntimeMissing:
    case FailureReason::kProcessesKept:
    case FailureReason::kCancelled:
    case FailureReason::kSessionEnding:
      return INSTALL_STATUS_CANCELLED;
  }
  return INSTALL_STATUS_FAILED;
}

std::wstring FormatFailureDetail(const InstallFailure& failure) {
  if (failure.dwError == ERROR_SUCCESS) return std::wstring();
  return FormatErrorDetail(failure.dwError, failure.strFile);
}
