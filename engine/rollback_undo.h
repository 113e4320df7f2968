// Putting back what a rollback journal records: by the process itself
// (RollbackJournal::Rollback) or by the next start (RecoverInterruptedRun).
// Not for use outside the engine.
#pragma once

#include <windows.h>

#include <string>

#include "engine/rollback_folder.h"
#include "engine/rollback_journal.h"

namespace rollback {

// Undoes what `records` say, as RollbackJournal::Rollback describes; the
// first error of a target that could not be deleted or put back, with that
// target's path in *failed_file (when given).
DWORD PutBack(const JournalPlace& place, const RollbackRecords& records, const RollbackLog& log,
              std::wstring* failed_file);

}  // namespace rollback
