// Steps that watch and drive windows, their controls and message boxes.
// Each is a StepHandler (run_state.h); `wait-` steps poll until their
// condition holds, `expect-` steps check once.
#pragma once

#include "tests/harness/run_state.h"

namespace harness {

bool StepWaitWindow(RunState& run, const Args& args, std::wstring* detail);      // TITLE [MS]
bool StepWaitNoWindow(RunState& run, const Args& args, std::wstring* detail);    // TITLE [MS]
bool StepExpectNoWindow(RunState& run, const Args& args, std::wstring* detail);  // TITLE [MS], 0 by default
bool StepClose(RunState& run, const Args& args, std::wstring* detail);           // TITLE

bool StepPrint(RunState& run, const Args& args, std::wstring* detail);             // TITLE ID
bool StepExpectText(RunState& run, const Args& args, std::wstring* detail);        // TITLE ID TEXT
bool StepWaitText(RunState& run, const Args& args, std::wstring* detail);          // TITLE ID TEXT [MS]
bool StepWaitTextContains(RunState& run, const Args& args, std::wstring* detail);  // TITLE ID TEXT [MS]
bool StepExpectVisible(RunState& run, const Args& args, std::wstring* detail);     // TITLE ID yes|no
bool StepWaitVisible(RunState& run, const Args& args, std::wstring* detail);       // TITLE ID yes|no [MS]
bool StepExpectEnabled(RunState& run, const Args& args, std::wstring* detail);     // TITLE ID yes|no
bool StepWaitEnabled(RunState& run, const Args& args, std::wstring* detail);       // TITLE ID yes|no [MS]
bool StepPress(RunState& run, const Args& args, std::wstring* detail);             // TITLE ID

bool StepWaitMsgbox(RunState& run, const Args& args, std::wstring* detail);            // CAPTION [MS]
bool StepPrintMsgbox(RunState& run, const Args& args, std::wstring* detail);           // CAPTION
bool StepExpectMsgboxText(RunState& run, const Args& args, std::wstring* detail);      // CAPTION TEXT
bool StepExpectMsgboxContains(RunState& run, const Args& args, std::wstring* detail);  // CAPTION TEXT
bool StepExpectMsgboxButtons(RunState& run, const Args& args, std::wstring* detail);   // CAPTION BUTTON...
bool StepAnswer(RunState& run, const Args& args, std::wstring* detail);                // CAPTION BUTTON

}  // namespace harness
