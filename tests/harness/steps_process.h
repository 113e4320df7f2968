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
