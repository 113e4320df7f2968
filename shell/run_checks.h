// The checks before a process's first run, in their order: administrator
// rights, the recovery of a run that was ended before it completed, the
// installed version, free space.
#pragma once

#include <windows.h>

#include "shell/run_options.h"

class InstallLog;
class InstallSession;

// Runs the checks for `session`, asking (where `answers`) with message boxes
// owned by `owner`, and logging to `log` (may be null). True when the run
// may start; otherwise the session's end state says why it does not.
bool CheckBeforeRun(InstallSession& session, const RunOptions& options, bool answers, InstallLog* log, HWND owner);
