// Putting back what a rollback journal records: by the process itself
// (RollbackJournal::Rollback) or by the next start (RecoverInterruptedRun).
// Not for use outside the engine.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/rollback_folder.h"
#include "engine/rollback_journal_format.h"

namespace rollback {

// Undoes what `records` say, as RollbackJournal::Rollback describes, by the
// undo steps of the record kinds (rollback_record_kinds.h) in their order; the
// first error of a target that could not be deleted or put back, with that
// target's path in *failed_file (when given). Names in the rollback folder
// that are not needed any more but cannot be deleted yet (files that other
// programs have open or loaded) are added to *left.
DWORD PutBack(const JournalPlace& place, const RollbackRecords& records, const RollbackLog& log,
              std::wstring* failed_file, std::vector<std::wstring>* left);

// After a put-back that left the names `left` in the rollback folder
// `folder_path`: marks the journal "complete" through `append` (a later
// start then only deletes what is left and puts back nothing again) and has
// the names, the journal and the folder deleted at the next restart. Logged.
// The error of the mark: without it, the journal must stop every start, as
// a later put-back would undo a later run.
DWORD LeaveForLater(const std::wstring& folder_path,
                   const std::vector<std::wstring>& left, const RollbackLog& log,
                   const std::function<DWORD(const std::string&)>& append);

}  // namespace rollback
