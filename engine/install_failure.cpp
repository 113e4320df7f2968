#include "engine/install_failure.h"

#include "engine/install_status.h"
#include "platform/error_text.h"
#include "platform/number_text.h"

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
  if (!failure.bInUse) return FormatErrorDetail(failure.dwError, failure.strFile);
  // The system's own text for these codes ("Access denied.") says nothing of
  // the program that holds the file.
  std::wstring detail = L"* " + av::DecimalText(static_cast<int>(failure.dwError)) + L": " + failure.strFile +
                        L" is open or loaded in another program";
  if (!failure.strPrograms.empty()) detail += L": " + failure.strPrograms;
  return detail;
}
