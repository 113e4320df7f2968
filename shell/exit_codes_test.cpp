#include "shell/exit_codes.h"

#include <gtest/gtest.h>

#include "engine/install_failure.h"

namespace {

// Every end state with the exit code that deployment tools are told.
TEST(ExitCodes, EveryEndStateHasItsCode) {
  struct Row {
    const char* name;
    InstallEndState state;
    int code;
  };
  const Row rows[] = {
      {"completed", InstallEndState::kCompleted, 0},
      {"completed, Windows must restart", InstallEndState::kCompletedRestartRequired, 3010},
      {"already running", InstallEndState::kAlreadyRunning, 1618},
      {"not administrator", InstallEndState::kNotAdministrator, 740},
      {"newer installed", InstallEndState::kNewerInstalled, 1638},
      {"update declined", InstallEndState::kUpdateDeclined, 1602},
      {"not enough space", InstallEndState::kNotEnoughSpace, 112},
      {"space unknown", InstallEndState::kSpaceUnknown, 1603},
      {"window or worker not created", InstallEndState::kNotStarted, 1603},
      {"processes kept", InstallEndState::kProcessesKept, 1602},
      {"quiet: files in use", InstallEndState::kFilesInUse, 1603},
      {"log not writable", InstallEndState::kLogFailed, 1622},
      {"command line not readable", InstallEndState::kInvalidCommandLine, 1639},
      {"cancelled", InstallEndState::kCancelled, 1602},
      {"runtime still missing", InstallEndState::kRuntimeMissing, 1603},
      {"failed", InstallEndState::kFailed, 1603},
      {"disk full", InstallEndState::kDiskFull, 112},
      {"the session ended during the run", InstallEndState::kSessionEnded, 1603},
  };
  for (const Row& row : rows) EXPECT_EQ(ExitCodeFor(row.state), row.code) << row.name;
}

TEST(ExitCodes, FailuresOfAFullVolumeAreDiskFull) {
  const struct {
    DWORD error;
    InstallEndState state;
  } rows[] = {
      {ERROR_DISK_FULL, InstallEndState::kDiskFull},
      {ERROR_HANDLE_DISK_FULL, InstallEndState::kDiskFull},
      {ERROR_SHARING_VIOLATION, InstallEndState::kFailed},
      {ERROR_PATH_NOT_FOUND, InstallEndState::kFailed},
  };
  for (const auto& row : rows) EXPECT_EQ(FailureEndState(row.error), row.state) << row.error;
}

// The walk of every reason a run stops for: it has exactly one row, which
// gives what the window shows and, through the end state, one exit code for
// a run with someone who answers and one for a run without.
TEST(ExitCodes, EveryReasonAStoppedRunEndsWithOneCode) {
  struct Row {
    const char* name;
    FailureReason reason;
    DWORD error;
    RunEndView view;
    int answered;
    int unattended;
  };
  const Row rows[] = {
      {"completed", FailureReason::kNone, ERROR_SUCCESS, RunEndView::kCompleted, 0, 0},
      {"held target", FailureReason::kSystemError, ERROR_SHARING_VIOLATION, RunEndView::kFailed, 1603, 1603},
      {"full volume", FailureReason::kSystemError, ERROR_DISK_FULL, RunEndView::kFailed, 112, 112},
      {"not the recorded payload", FailureReason::kDigestMismatch, ERROR_INVALID_DATA, RunEndView::kFailed, 1603,
       1603},
      {"runtime still missing", FailureReason::kRuntimeMissing, ERROR_SUCCESS, RunEndView::kStopped, 1603, 1603},
      {"processes kept", FailureReason::kProcessesKept, ERROR_SUCCESS, RunEndView::kStopped, 1602, 1603},
      {"cancelled", FailureReason::kCancelled, ERROR_SUCCESS, RunEndView::kStopped, 1602, 1602},
      {"worker not started", FailureReason::kWorkerNotStarted, ERROR_NOT_ENOUGH_MEMORY, RunEndView::kFailed, 1603,
       1603},
      {"the Windows session ends", FailureReason::kSessionEnding, ERROR_SUCCESS, RunEndView::kStopped, 1603, 1603},
  };
  size_t count = 0;
  const RunEnd* table = RunEndRows(&count);
  for (int reason = 0; reason <= static_cast<int>(kLastFailureReason); ++reason) {
    size_t found = 0;
    for (size_t i = 0; i < count; ++i) found += table[i].reason == static_cast<FailureReason>(reason) ? 1 : 0;
    EXPECT_EQ(found, 1u) << "rows of reason " << reason;
    bool walked = false;
    for (const Row& row : rows) walked = walked || row.reason == static_cast<FailureReason>(reason);
    EXPECT_TRUE(walked) << "reason " << reason << " has no case below";
  }
  for (const Row& row : rows) {
    const InstallFailure failure = InstallFailure::Because(row.reason, row.error);
    EXPECT_EQ(FindRunEnd(row.reason).view, row.view) << row.name;
    EXPECT_EQ(ExitCodeFor(RunEndState(failure, true)), row.answered) << row.name;
    EXPECT_EQ(ExitCodeFor(RunEndState(failure, false)), row.unattended) << row.name;
  }
}

}  // namespace
