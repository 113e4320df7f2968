// Steps that prepare and check files. A path that starts with "/" is a host
// path and becomes its Wine path. Each is a StepHandler (run_state.h).
#pragma once

#include "tests/harness/run_state.h"

namespace harness {

bool StepMkdir(RunState& run, const Args& args, std::wstring* detail);       // PATH
bool StepCopyFile(RunState& run, const Args& args, std::wstring* detail);    // FROM TO, makes TO's folders
// PATH TEXT: TEXT's escapes decoded, written as UTF-8 over any file there; makes PATH's folders.
bool StepWriteFile(RunState& run, const Args& args, std::wstring* detail);
bool StepDeleteFile(RunState& run, const Args& args, std::wstring* detail);  // PATH, absent is fine
bool StepHoldFile(RunState& run, const Args& args, std::wstring* detail);    // PATH, opened with no sharing
bool StepReleaseFile(RunState& run, const Args& args, std::wstring* detail);  // PATH

bool StepExpectFile(RunState& run, const Args& args, std::wstring* detail);      // PATH
bool StepExpectNoFile(RunState& run, const Args& args, std::wstring* detail);    // PATH
bool StepExpectSameFile(RunState& run, const Args& args, std::wstring* detail);  // PATH1 PATH2
// PATH TEXT: the file's last line, without the install log's timestamp, is
// exactly TEXT. A run that died before its end has no "exit code N" there.
bool StepExpectLogLastLine(RunState& run, const Args& args, std::wstring* detail);
bool StepWaitMatch(RunState& run, const Args& args, std::wstring* detail);       // PATTERN [MS]
bool StepExpectNoMatch(RunState& run, const Args& args, std::wstring* detail);   // PATTERN

// PATH PAYLOAD, or FOLDER PAYLOAD_FOLDER: absent or the payload's bytes.
bool StepExpectAbsentOrSame(RunState& run, const Args& args, std::wstring* detail);
// FOLDER PAYLOAD_FOLDER [SKIPPED_NAME...]: present with the payload's bytes.
bool StepExpectInstalled(RunState& run, const Args& args, std::wstring* detail);

}  // namespace harness
