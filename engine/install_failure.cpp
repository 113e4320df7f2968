#include "engine/install_failure.h"

#include <iterator>

#include "platform/error_text.h"
#include "platform/number_text.h"

namespace {

constexpr RunEnd kRunEnds[] = {
    {FailureReason::kNone, RunEndView::kCompleted, InstallEndState::kCompleted, InstallEndState::kCompleted, false,
     false},
    {FailureReason::kProcessesKept, RunEndView::kStopped, InstallEndState::kProcessesKept,
     InstallEndState::kFilesInUse, false, false},
    {FailureReason::kCancelled, RunEndView::kStopped, InstallEndState::kCancelled, InstallEndState::kCancelled, false,
     true},
    {FailureReason::kRuntimeMissing, RunEndView::kStopped, InstallEndState::kRuntimeMissing,
     InstallEndState::kRuntimeMissing, false, true},
    {FailureReason::kDigestMismatch, RunEndView::kFailed, InstallEndState::kFailed, InstallEndState::kFailed, false,
     true},
    {FailureReason::kSystemError, RunEndView::kFailed, InstallEndState::kFailed, InstallEndState::kFailed, true, true},
    {FailureReason::kWorkerNotStarted, RunEndView::kFailed, InstallEndState::kFailed, InstallEndState::kFailed, true,
     true},
    {FailureReason::kSessionEnding, RunEndView::kStopped, InstallEndState::kSessionEnded,
     InstallEndState::kSessionEnded, false, false},
};

}  // namespace

const RunEnd& FindRunEnd(FailureReason reason) {
  for (const RunEnd& end : kRunEnds) {
    if (end.reason == reason) return end;
  }
  return kRunEnds[std::size(kRunEnds) - 1];
}

const RunEnd* RunEndRows(size_t* count) {
  *count = std::size(kRunEnds);
  return kRunEnds;
}

InstallEndState RunEndState(const InstallFailure& failure, bool answered) {
  const RunEnd& end = FindRunEnd(failure.reason);
  if (end.bByError) return FailureEndState(failure.dwError);
  return answered ? end.endState : end.unattendedEndState;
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
