// Process exit codes, as Windows installers conventionally report them, so
// that scripts and deployment tools can tell what happened.
#pragma once

#include <windows.h>

#include "engine/install_end_state.h"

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
// Completed, but the runtime's package says that Windows must restart to
// complete it: a deployment tool then schedules the restart.
inline constexpr int EXIT_RESTART_REQUIRED = 3010;     // ERROR_SUCCESS_REBOOT_REQUIRED

// The process exit code of `state`.
int ExitCodeFor(InstallEndState state);

