// Process exit codes, as Windows installers conventionally report them, so
// that scripts and deployment tools can tell what happened.
#pragma once

#include <windows.h>

inline constexpr int EXIT_INSTALL_COMPLETED = 0;
// The help asked for with "/?" was shown and nothing else done: 0, as the
// setup programs that Inno Setup builds give (its "Setup Exit Codes" page:
// "successfully run to completion or the /HELP or /? command line parameter
// was used"), so that a tool that asks for the switches sees no failure.
inline constexpr int EXIT_HELP_SHOWN = 0;
inline constexpr int EXIT_DISK_FULL = 112;             // ERROR_DISK_FULL
inline constexpr int EXIT_ELEVATION_REQUIRED = 740;    // ERROR_ELEVATION_REQUIRED
inline constexpr int EXIT_USER_CANCELLED = 1602;       // ERROR_INSTALL_USEREXIT
inline constexpr int EXIT_INSTALL_FAILED = 1603;       // ERROR_INSTALL_FAILURE
inline constexpr int EXIT_ALREADY_RUNNING = 1618;      // ERROR_INSTALL_ALREADY_RUNNING
inline constexpr int EXIT_LOG_FAILED = 1622;           // ERROR_INSTALL_LOG_FAILURE
inline constexpr int EXIT_INVALID_COMMAND_LINE = 1639; // ERROR_INVALID_COMMAND_LINE
inline constexpr int EXIT_NEWER_INSTALLED = 1638;      // ERROR_PRODUCT_VERSION

// Every way a run of the installer can end.
enum class InstallEndState {
  kCompleted,           // every file handled, product recorded
  kHelpShown,           // the switches were shown; nothing was checked or changed
  kAlreadyRunning,      // another installer holds the single-instance mutex
  kNotAdministrator,    // the token is not an administrator's
  kNewerInstalled,      // a newer version is recorded
  kUpdateDeclined,      // the update or reinstall question was answered No
  kNotEnoughSpace,      // the Program Files volume has too little free space
  kSpaceUnknown,        // its free space could not be determined
  kNotStarted,          // the window or the worker could not be created
  kProcessesKept,       // the user declined to end the processes holding files
  kFilesInUse,          // quiet: processes hold files, and none is ended unasked
  kLogFailed,           // the install log could not be created or written
  kInvalidCommandLine,  // the command line could not be read as it must be
  kCancelled,           // Cancel stopped the run, or the window was closed
  kRuntimeMissing,      // the runtime is still missing after its package ran
  kFailed,              // a step failed with a system error
  kDiskFull,            // a step failed because a volume is full
};

// The process exit code of `state`.
int ExitCodeFor(InstallEndState state);

// The end state of a failure with system error `error`.
InstallEndState FailureEndState(DWORD error);
