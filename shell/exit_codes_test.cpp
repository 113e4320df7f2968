#include "shell/exit_codes.h"

#include <gtest/gtest.h>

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

}  // namespace
