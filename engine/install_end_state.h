// Every way a run of the installer can end; shell/exit_codes.h gives each
// its process exit code.
#pragma once

#include <windows.h>

enum class InstallEndState {
  kCompleted,           // every file handled, product recorded
  kCompletedRestartRequired,  // completed; Windows must restart to complete the runtime's installation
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
  kSessionEnded,        // the Windows session ended during a run, which was put back or left to the next start
};

// Whether `state` is a completed run (with or without a restart to come).
bool IsCompleted(InstallEndState state);

// The end state of a failure with system error `error`.
InstallEndState FailureEndState(DWORD error);
