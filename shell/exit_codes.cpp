#include "shell/exit_codes.h"

namespace {

struct EndStateExitCode {
  InstallEndState state;
  int code;
};

constexpr EndStateExitCode kExitCodes[] = {
    {InstallEndState::kCompleted, EXIT_INSTALL_COMPLETED},
    {InstallEndState::kCompletedRestartRequired, EXIT_RESTART_REQUIRED},
    {InstallEndState::kHelpShown, EXIT_HELP_SHOWN},
    {InstallEndState::kAlreadyRunning, EXIT_ALREADY_RUNNING},
    {InstallEndState::kNotAdministrator, EXIT_ELEVATION_REQUIRED},
    {InstallEndState::kNewerInstalled, EXIT_NEWER_INSTALLED},
    {InstallEndState::kUpdateDeclined, EXIT_USER_CANCELLED},
    {InstallEndState::kNotEnoughSpace, EXIT_DISK_FULL},
    {InstallEndState::kSpaceUnknown, EXIT_INSTALL_FAILED},
    {InstallEndState::kNotStarted, EXIT_INSTALL_FAILED},
    {InstallEndState::kProcessesKept, EXIT_USER_CANCELLED},
    {InstallEndState::kFilesInUse, EXIT_INSTALL_FAILED},
    {InstallEndState::kLogFailed, EXIT_LOG_FAILED},
    {InstallEndState::kInvalidCommandLine, EXIT_INVALID_COMMAND_LINE},
    {InstallEndState::kCancelled, EXIT_USER_CANCELLED},
    {InstallEndState::kRuntimeMissing, EXIT_INSTALL_FAILED},
    {InstallEndState::kFailed, EXIT_INSTALL_FAILED},
    {InstallEndState::kDiskFull, EXIT_DISK_FULL},
    // The run did not end by itself, and nobody at the installer cancelled
    // it: a failure, which deployment tools retry.
    {InstallEndState::kSessionEnded, EXIT_INSTALL_FAILED},
};

}  // namespace

int ExitCodeFor(InstallEndState state) {
  for (const EndStateExitCode& row : kExitCodes) {
    if (row.state == state) return row.code;
  }
  return EXIT_INSTALL_FAILED;
}
