// The recovery at start-up of what an earlier installer process left in
// the install folder's rollback folders.
#pragma once

#include <windows.h>

#include <string>

#include "engine/rollback_journal.h"

// At start-up, before anything is changed: looks at each rollback folder in
// `install_folder` ("AvRollback" and "AvRollback.<digits>"). Nothing there,
// or no install folder: ERROR_SUCCESS and nothing logged. A journal of ours
// (either format) without "complete" is rolled back as
// RollbackJournal::Rollback does; one with "complete" has the clean-up of
// Commit finished: what can be deleted is, and kept files that still cannot
// be (held by a process that has not ended) are logged and left with the
// journal for a later start or the restart, without stopping this one. An
// empty folder (a clean-up that ended before its last step) is removed. A
// folder that is a link, not a folder, or holds no journal of ours (another
// format, an unknown record, a name or path it may not name, an over-long
// line or file) is left alone entirely and logged, and the run goes on. The
// error of a rollback that cannot finish, after which the caller stops, with
// the full path of its target in *failed_file (when given).
DWORD RecoverInterruptedRun(const std::wstring& install_folder, const RollbackLog& log,
                            std::wstring* failed_file = nullptr);
