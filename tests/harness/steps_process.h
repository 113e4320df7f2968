// Steps that start, watch and end programs, and set what programs started
// afterwards inherit. Each is a StepHandler (run_state.h).
#pragma once

#include "tests/harness/run_state.h"

namespace harness {

bool StepStart(RunState& run, const Args& args, std::wstring* detail);           // NAME PROGRAM [ARG...]
bool StepWaitExit(RunState& run, const Args& args, std::wstring* detail);        // NAME CODE|any [MS]
bool StepExpectRunning(RunState& run, const Args& args, std::wstring* detail);   // NAME
// NAME MAX_MIB: the ended process's peak working set, as wait-exit saw it.
bool StepExpectPeakMemory(RunState& run, const Args& args, std::wstring* detail);
bool StepKill(RunState& run, const Args& args, std::wstring* detail);            // NAME
// NAME: the session's end forced on the program, as Windows forces it (a
// forced shutdown, or "Shut down anyway" after a program asked to wait):
// WM_ENDSESSION (TRUE) to each of its top-level windows, hidden ones
// included, without WM_QUERYENDSESSION; once they have answered, the
// program is ended with exit code 0 unless it has ended by itself. (Wine's
// "wineboot -e -f" does not force: it stops at a program that asks to wait.)
bool StepForceEndSession(RunState& run, const Args& args, std::wstring* detail);
// NAME MODULE [MS]: waits until the process has MODULE loaded, a file name
// or, with a backslash, a full path (letters compared without case).
bool StepWaitModule(RunState& run, const Args& args, std::wstring* detail);
// NAME: creates the named mutex owned, as a program that holds an
// installer's lock / closes it, which ends the ownership.
bool StepHoldMutex(RunState& run, const Args& args, std::wstring* detail);
bool StepReleaseMutex(RunState& run, const Args& args, std::wstring* detail);
bool StepSetEnv(RunState& run, const Args& args, std::wstring* detail);          // NAME VALUE
bool StepCd(RunState& run, const Args& args, std::wstring* detail);              // PATH

}  // namespace harness
