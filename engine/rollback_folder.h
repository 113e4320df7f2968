// The two folders a rollback journal acts in (the install folder and the
// run's rollback folder, both held open): finding and deleting files there,
// and the clean-up once a run's kept files are no longer needed. Shared by
// the journal's recording, its undo and the recovery at start; not for use
// outside the engine.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "engine/rollback_journal_format.h"
#include "platform/scoped_handle.h"

namespace rollback {

// Where a journal's records act.
struct JournalPlace {
  std::wstring install_path;  // no trailing backslash
  HANDLE install = INVALID_HANDLE_VALUE;
  HANDLE rollback = INVALID_HANDLE_VALUE;
};

// The full path of the target `name` in the install folder.
std::wstring TargetPath(const JournalPlace& place, const std::wstring& name);

// Whether the file `name` is in `folder` (with any number of further names
// elsewhere); ERROR_SUCCESS, ERROR_FILE_NOT_FOUND or the error of the look.
DWORD FindFileIn(HANDLE folder, const std::wstring& name);

// The names a kept record covers in the rollback folder: the kept name, the
// further name of a target set aside (SetAsideName), and the name a rollback
// gives a new target that it has to set aside to put the kept file back
// (SetAsideNewName).
std::vector<std::wstring> KeptNames(const std::wstring& name);

// Whether the open `file` is the target `name`'s own file (volume and file
// id), whatever names either has.
bool IsTargetFile(const JournalPlace& place, HANDLE file, const std::wstring& name);

// Deletes the name `name` in the rollback folder: ERROR_SUCCESS when it is
// gone or was never there. The file's other names (the target's, when it is
// the target's own file) stay.
DWORD DeleteNameInRollbackFolder(const JournalPlace& place, const std::wstring& folder_path,
                                 const std::wstring& name, const std::wstring& target_name);

// Deletes every name that the records of a completed run have in the
// rollback folder (RecordKind::names_in_folder: the kept files' KeptNames); the names that cannot go, each logged with
// its error, are returned, and the first error is left in *first_error when
// that holds none yet.
std::vector<std::wstring> DeleteKeptFiles(const JournalPlace& place, const std::wstring& folder_path,
                                          const RollbackRecords& records, const RollbackLog& log,
                                          DWORD* first_error);

// Has the names `left` in the rollback folder `folder_path`, then its
// journal and the folder, deleted at the next restart, in that order.
void ScheduleDeletionAtRestart(const std::wstring& folder_path, const std::vector<std::wstring>& left,
                               const RollbackLog& log);

// Deletes the journal, then the (now empty) rollback folder; both go when
// their handles are closed here.
DWORD DeleteJournalAndFolder(av::ScopedFileHandle* journal, av::ScopedFileHandle* rollback);

// Removes the folders this process created for the install where they are
// empty, innermost first. Called with no handle of ours open on them.
void RemoveCreatedFolders(const std::vector<std::wstring>& folders, const RollbackLog& log);

}  // namespace rollback
