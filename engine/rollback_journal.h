// What an installer process changes in the install folder, written down
// before each change, so that a run that does not complete can be put back:
// by the process itself at its end, or, after the process was killed, by the
// next start.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "engine/rollback_journal_format.h"
#include "platform/held_folder.h"
#include "platform/scoped_handle.h"

// The journal's calls that a test replaces: the hard link, which NTFS
// volumes support and FAT volumes refuse (the journal then moves the target
// aside), and the rename that sets a target aside, for tests that end the
// process at each step.
struct RollbackJournalSystem {
  DWORD (*linkFileIntoFolder)(HANDLE file, HANDLE folder, const std::wstring& name) =
      av::LinkFileIntoFolder;
  DWORD (*moveFileIntoFolder)(HANDLE file, HANDLE folder, const std::wstring& name, bool replace) =
      av::MoveNameIntoFolder;
};
RollbackJournalSystem& GetRollbackJournalSystem();

// The journal of this process. Every record is appended and flushed to disk
// before the change it describes is made. Dropping the object closes its
// handles and changes nothing else: the journal stays for the next start,
// exactly as a killed process leaves it. Every function returns the Win32
// error code, ERROR_SUCCESS on success.
class RollbackJournal {
 public:
  RollbackJournal() = default;
  ~RollbackJournal() = default;
  RollbackJournal(RollbackJournal&&) = default;
  RollbackJournal& operator=(RollbackJournal&&) = default;
  RollbackJournal(const RollbackJournal&) = delete;
  RollbackJournal& operator=(const RollbackJournal&) = delete;

  // Opens `install_folder` (local absolute, existing; checked and held as
  // OpenVerifiedFolder does), creates a new rollback folder in it relative to
  // its handle and a new journal there that names `created_folders` (each
  // the install folder or one of its parents, not a drive's root: the
  // folders this process created for the install, outermost first). Called
  // before the first change; while a journal is open, a further call does
  // nothing. ERROR_BAD_PATHNAME for a folder outside that line.
  DWORD Open(const std::wstring& install_folder, const std::vector<std::wstring>& created_folders);

  bool IsOpen() const { return journal_.IsValid(); }

  // The rollback folder's full path, or empty while no journal is open.
  const std::wstring& FolderPath() const { return folder_path_; }

  // Called before the target `name` (a file name of the install file table)
  // in the install folder is replaced or first written. Once per name and
  // process: a name already recorded is left as it is, so that what is kept
  // is the file from before this process's first run. An existing target is
  // recorded as kept and given a second name in the rollback folder (a hard
  // link made through the folders' handles, no copy): the target stays in
  // place, and the replacement's one rename over it leaves the earlier file
  // to that second name alone. Where the volume has no hard links, the
  // target is moved into the rollback folder by one rename instead, and is
  // absent until the new copy is moved in. A missing target is recorded as
  // new. A target that another process holds without delete sharing gives
  // ERROR_SHARING_VIOLATION, and one that is a link
  // ERROR_REPARSE_ATTRIBUTE_CONFLICT, with nothing recorded or kept; further
  // names of the target elsewhere on the volume change nothing.
  // ERROR_INVALID_NAME for a name that the table does not hold,
  // ERROR_INVALID_STATE while no journal is open; after a failed append the
  // journal takes no more records and that error is returned.
  DWORD KeepTarget(const std::wstring& name);

  // Called when every rename over the kept target `name` is refused as in
  // use (NTFS refuses one while the target has an open handle or is mapped
  // as an image): renames the target itself into the rollback folder as
  // "<name>.avold", a further name of the kept file, which leaves the
  // target's name free for the new file. The kept record covers it: a
  // rollback, or the next start after a kill, moves the kept file back
  // and removes its further name. ERROR_INVALID_STATE for a name that this
  // process has not kept.
  DWORD SetTargetAside(const std::wstring& name);

  // Writes down, in one record group and one flush, how each of `names`
  // (file names of the install file table) stands before the run changes
  // any: kept when its target exists, new when it does not. KeepTarget then
  // only keeps the file, without a flush of its own; a kept record without
  // its file in the folder is passed over by a rollback. Names already
  // recorded are left as they are.
  DWORD RecordIntents(const std::vector<std::wstring>& names);

  // Called before the change that a record of the kind `tag` describes is
  // made, for the kinds written this way (rollback::RecordWriting::kByRecord
  // in engine/rollback_record_kinds.h); once per value: a value already
  // recorded is left as it is. The kind's own error for a value it may not
  // name; ERROR_INVALID_PARAMETER for another tag.
  DWORD Record(const char* tag, const std::wstring& value);

  // Called before the control `name` is registered (once per name).
  DWORD RecordRegistration(const std::wstring& name);

  // Called before the plug-in key `key` (below HKEY_LOCAL_MACHINE, at or
  // below ROLLBACK_PLUGIN_KEY_ROOT) is first written, when the caller found
  // it in neither registry view. ERROR_INVALID_PARAMETER for another key.
  DWORD RecordPluginKey(const std::wstring& key);

  // Called once the product is recorded: appends "complete", then deletes
  // the kept files (every name they have in the rollback folder), the
  // journal and the rollback folder, and closes the journal. A kept file
  // that cannot be deleted (an earlier engine library that a process still
  // has loaded) is logged and, with the journal and
  // the folder, scheduled for deletion at the next restart; the journal
  // stays, so that a later start deletes what is left before then
  // (RecoverInterruptedRun), and the first such error is returned. When
  // "complete" cannot be appended, nothing is deleted and the journal stays
  // open: the run can still be rolled back.
  DWORD Commit(const RollbackLog& log = RollbackLog());

  // Puts back what the journal records, in this order: a registered control
  // that was new is unregistered; every new target is deleted; every kept
  // file is moved back over its target (a kept name that is the target's
  // own file, by volume and file id, is only deleted: the earlier file
  // never left, or is back; it counts as put back even where it cannot be
  // deleted yet, and is then left to a later start or the restart, the
  // journal marked "complete" so that no start puts back anything again);
  // a registered control that was kept is registered again from its
  // restored file; the recorded plug-in keys are deleted (in the process's
  // own registry view and the 64-bit view); then the journal and the rollback folder are
  // deleted and the recorded folders removed where empty, innermost first.
  // A target that cannot be deleted or a kept file that cannot be moved back
  // (also after the retries of RetryWhileInUse) is logged with its name and
  // error, the rest is still put back, and the journal and every kept file
  // not put back stay for the next start; the first such error is returned.
  // A journal or folder that cannot be deleted once everything is back is
  // logged and left to a later start. The journal is closed afterwards in
  // every case. `failed_file`, when given, receives the full path of the
  // target of that first error.
  DWORD Rollback(const RollbackLog& log, std::wstring* failed_file = nullptr);

 private:
  DWORD Append(const std::string& lines);
  DWORD AppendRecord(const char* tag, const std::wstring& value);
  // Appends the record `tag` `value` unless `recorded` holds it already.
  DWORD RecordOnce(const char* tag, const std::wstring& value, std::vector<std::wstring>* recorded);

  std::wstring install_path_;
  std::wstring folder_path_;
  av::ScopedFileHandle install_folder_;
  av::ScopedFileHandle rollback_folder_;
  av::ScopedFileHandle journal_;
  DWORD write_error_ = ERROR_SUCCESS;  // a failed append: the journal takes no more records
  RollbackRecords records_;
  std::vector<std::wstring> kept_;  // names whose file this process has kept in the folder
};
