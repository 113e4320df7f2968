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
// EXISTING NEW: NEW made as a further name (hard link) of the file EXISTING; makes NEW's folders.
bool StepLinkFile(RunState& run, const Args& args, std::wstring* detail);
// PATH [read|all]: opened with no sharing, sharing reading only, or sharing
// reading, writing and deletion.
bool StepHoldFile(RunState& run, const Args& args, std::wstring* detail);
bool StepReleaseFile(RunState& run, const Args& args, std::wstring* detail);  // PATH

bool StepExpectFile(RunState& run, const Args& args, std::wstring* detail);      // PATH
bool StepExpectNoFile(RunState& run, const Args& args, std::wstring* detail);    // PATH
bool StepExpectSameFile(RunState& run, const Args& args, std::wstring* detail);  bool StepWaitMatch(RunState& run, const Args& args, std::wstring* detail);       // PATTERN [MS]
// PATH [MS]: waits until the file cannot be opened for writing because a
// program runs from it or has it mapped (error 32).
bool StepWaitFileInUse(RunState& run, const Args& args, std::wstring* detail);
bool StepExpectNoMatch(RunState& run, const Args& args, std::wstring* detail);   // PATTERN

// PATH PAYLOAD, or FOLDER PAYLOAD_FOLDER: absent or the payload's bytes.
bool StepExpectAbsentOrSame(RunState& run, const Args& args, std::wstring* detail);
// FOLDER PAYLOAD_FOLDER [SKIPPED_NAME...]: present with the payload's bytes.
bool StepExpectInstalled(RunState& run, const Args& args, std::wstring* detail);
// FOLDER PAYLOAD_FOLDER [SKIPPED_NAME...]: no file of the payload folder but
// the skipped ones is in FOLDER.
bool StepExpectNoneInstalled(RunState& run, const Args& args, std::wstring* detail);

// The last `count` lines of a UTF-8 log, each indented and ended; what
// prevented reading it otherwise.
std::wstring LogTail(const std::wstring& path, size_t count);

// PATH TEXT: the last line of a UTF-8 log, without its timestamp, is exactly
// TEXT; a run that died leaves no such line.
bool StepExpectLogEnd(RunState& run, const Args& args, std::wstring* detail);
// PATH TEXT: a line of the log, without its timestamp, contains TEXT.
bool StepExpectLogContains(RunState& run, const Args& args, std::wstring* detail);
// PATH TEXT [MS]: waits until a line of the log contains TEXT.
bool StepWaitLogContains(RunState& run, const Args& args, std::wstring* detail);
// PATH FROM TO MIN_MS: by the log's own timestamps, at least MIN_MS passed
// from the first line containing FROM to the next one containing TO.
bool StepExpectLogWait(RunState& run, const Args& args, std::wstring* detail);
// FOLDER PAYLOAD_FOLDER LOG: every payload the log names as installed
// ("NAME: installed") is in FOLDER with the payload's bytes; no other is.
bool StepExpectInstalledAsLogged(RunState& run, const Args& args, std::wstring* detail);
// NAME PATH: defines NAME as the 8.3 form of the existing PATH, as the
// system gives it (GetShortPathNameW).
bool StepSetShortPath(RunState& run, const Args& args, std::wstring* detail);
// PATH PID TEXT: a line that process PID wrote ("[PID]" after the
// timestamp) contains TEXT: one run's line in a log that runs share.
bool StepExpectLogFrom(RunState& run, const Args& args, std::wstring* detail);
// PATH TEXT: no line of the log contains TEXT.
bool StepExpectLogLacks(RunState& run, const Args& args, std::wstring* detail);

}  // namespace harness
