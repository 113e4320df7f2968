#include "engine/rollback_record_kinds.h"

#include "engine/component_registration.h"
#include "engine/target_replacement.h"
#include "platform/error_text.h"
#include "platform/file_system.h"
#include "platform/held_folder.h"
#include "registry/key_tree_deletion.h"

namespace rollback {

void PutBackRun::Fail(const std::wstring& name, const wchar_t* what, DWORD error) {
  Say(log, name + L" " + what + L", " + FormatErrorDetail(error));
  if (first_error != ERROR_SUCCESS) return;
  first_error = error;
  if (failed_file != nullptr) *failed_file = TargetPath(place, name);
}

namespace {

bool MayNameTableFile(const std::wstring& value, const std::wstring&) { return IsTableName(value); }

bool MayNamePluginKey(const std::wstring& value, const std::wstring&) { return IsPluginKey(value); }

// ---------------------------------------------------------------------------
// kept: the installed file is kept in the rollback folder

// Renames the new target `name`, which others have open or mapped so that
// no rename over it is allowed, into the rollback folder as
// SetAsideNewName, and deletes it there where it can go now (into *left
// where not).
DWORD SetNewTargetAside(const JournalPlace& place, const std::wstring& name, std::vector<std::wstring>* left) {
  av::ScopedFileHandle target;
  DWORD error = av::OpenNameInFolder(place.install, name, DELETE, av::kAnySharing, &target);
  if (error != ERROR_SUCCESS) return error;
  error = av::MoveNameIntoFolder(target.Get(), place.rollback, SetAsideNewName(name), true);
  if (error != ERROR_SUCCESS) return error;
  if (av::DeleteFolderOnClose(target.Get()) != ERROR_SUCCESS) left->push_back(SetAsideNewName(name));
  return ERROR_SUCCESS;
}

// Moves the kept `kept` (opened with DELETE) back over the target `name`,
// trying again while a program has the target open for a moment; a target
// still refused then (open or mapped in another program) is set aside first.
DWORD MoveKeptOverTarget(const JournalPlace& place, HANDLE kept, const std::wstring& name,
                         std::vector<std::wstring>* left) {
  DWORD error = RetryWhileInUse([&] { return av::MoveNameIntoFolder(kept, place.install, name, true); });
  if (!IsRefusedAsInUse(error)) return error;
  error = SetNewTargetAside(place, name, left);
  return error == ERROR_SUCCESS ? av::MoveNameIntoFolder(kept, place.install, name, true) : error;
}

// Puts the kept `name` back. Each of its names in the rollback folder (the
// kept name, then the further name of a target set aside) that is the
// target's own file, told by volume and file id, is only deleted: the
// earlier file never left, or is back already; a name that cannot be
// deleted yet still counts as put back and goes into *left. Any other is
// moved back over the target. ERROR_SUCCESS also when there is no kept file
// (it was put back already, or the process ended between the record and
// the keeping).
DWORD MoveBack(const JournalPlace& place, const std::wstring& name, bool* moved,
               std::vector<std::wstring>* left) {
  *moved = false;
  for (const std::wstring& kept_name : {name, SetAsideName(name)}) {
    // Looked at first without asking for deletion, which a program that
    // holds the file without sharing deletion would refuse.
    av::ScopedFileHandle looked;
    DWORD error = av::OpenNameInFolder(place.rollback, kept_name, FILE_READ_ATTRIBUTES, av::kAnySharing, &looked);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) continue;
    if (error != ERROR_SUCCESS) return error;
    const bool is_target = IsTargetFile(place, looked.Get(), name);
    looked.Reset();
    av::ScopedFileHandle kept;
    error = av::OpenNameInFolder(place.rollback, kept_name, DELETE, av::kAnySharing, &kept);
    if (is_target) {
      if (error == ERROR_SUCCESS) error = av::DeleteFolderOnClose(kept.Get());
      if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) left->push_back(kept_name);
      continue;
    }
    if (error == ERROR_SUCCESS) error = MoveKeptOverTarget(place, kept.Get(), name, left);
    if (error != ERROR_SUCCESS) return error;
    *moved = true;
  }
  // A new target that an earlier rollback set aside and could not delete.
  av::ScopedFileHandle set_aside;
  DWORD error = av::OpenNameInFolder(place.rollback, SetAsideNewName(name), DELETE, av::kAnySharing, &set_aside);
  if (error == ERROR_SUCCESS) error = av::DeleteFolderOnClose(set_aside.Get());
  if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
      !Contains(*left, SetAsideNewName(name))) {
    left->push_back(SetAsideNewName(name));
  }
  return ERROR_SUCCESS;
}

void PutKeptBack(PutBackRun* run) {
  for (const std::wstring& name : run->records.kept) {
    av::DeleteFileInFolder(run->place.install, ReplacementPath(name));
    bool moved = false;
    const DWORD error = MoveBack(run->place, name, &moved, run->left);
    if (error != ERROR_SUCCESS) {
      run->Fail(name, L"not put back", error);
    } else if (moved) {
      Say(run->log, name + L" put back");
      run->restored.push_back(name);
    }
  }
}

// ---------------------------------------------------------------------------
// new: the target did not exist

void DeleteNewTargets(PutBackRun* run) {
  for (const std::wstring& name : run->records.fresh) {
    // The pipeline's temporary copy beside the target, where a run ended
    // between its write and its move.
    av::DeleteFileInFolder(run->place.install, ReplacementPath(name));
    const bool present = FindFileIn(run->place.install, name) == ERROR_SUCCESS;
    // By path: the install folder is held by this process and writable by
    // administrators only, so the path leads where the handle does.
    if (present) ClearReadOnly(TargetPath(run->place, name));
    const DWORD error = av::DeleteFileInFolder(run->place.install, name);
    if (error != ERROR_SUCCESS) {
      run->Fail(name, L"not removed", error);
    } else if (present) {
      Say(run->log, name + L" removed");
    }
  }
}

// ---------------------------------------------------------------------------
// registered: the control was (about to be) registered

// A control that was new is unregistered while its file is still there.
void UnregisterNewControls(PutBackRun* run) {
  const RollbackRecords& records = run->records;
  for (const std::wstring& name : records.registered) {
    if (!Contains(records.fresh, name) || Contains(records.kept, name)) continue;
    if (FindFileIn(run->place.install, name) != ERROR_SUCCESS) continue;
    const bool done = UnregisterComServer(run->place.install_path, TargetPath(run->place, name)) == 1;
    Say(run->log, name + (done ? L" unregistered" : L" could not be unregistered"));
  }
}

// A control that was kept is registered again from its restored file.
void RegisterRestoredControls(PutBackRun* run) {
  for (const std::wstring& name : run->records.registered) {
    if (!Contains(run->restored, name)) continue;
    const bool done = RegisterComServer(run->place.install_path, TargetPath(run->place, name)) == 1;
    Say(run->log, name + (done ? L" registered again" : L" could not be registered again"));
  }
}

// ---------------------------------------------------------------------------
// pluginkey: a plug-in key under HKEY_LOCAL_MACHINE that did not exist

// Deleted in the process's own registry view and the 64-bit view, the last
// recorded first.
void DeleteNewPluginKeys(PutBackRun* run) {
  const std::vector<std::wstring>& keys = run->records.plugin_keys;
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
    const DWORD error = DeleteMachineKeyTree(*key);
    Say(run->log, L"plug-in key " + *key +
                      (error == ERROR_SUCCESS ? L" removed" : L" not removed, " + FormatErrorDetail(error)));
  }
}

}  // namespace

const std::vector<RecordKind>& RecordKinds() {
  static const std::vector<RecordKind> kinds = {
      // A folder this process created for the install (the install folder
      // or one of its parents), outermost first. Removed where empty by the
      // caller of PutBack once the journal's handles are closed
      // (RemoveCreatedFolders).
      {kFolderTag, &RollbackRecords::folders, IsInstallFolderOrParent, ERROR_BAD_PATHNAME,
       RecordWriting::kAtOpen, nullptr, nullptr, nullptr},
      // The control was (about to be) registered.
      {kRegisteredTag, &RollbackRecords::registered, MayNameTableFile, ERROR_INVALID_NAME,
       RecordWriting::kByRecord, UnregisterNewControls, RegisterRestoredControls, nullptr},
      // The target did not exist.
      {kNewTag, &RollbackRecords::fresh, MayNameTableFile, ERROR_INVALID_NAME, RecordWriting::kByKeeping,
       DeleteNewTargets, nullptr, nullptr},
      // The installed file is kept in the rollback folder: a second name of
      // it while the target still is that file, the only one once the
      // target was replaced (or, on a volume without hard links, moved
      // there); no file there when the run ended before keeping it. Where
      // the target itself had to be renamed aside (SetTargetAside), the file
      // has a further name "<name>.avold" there, and a new target that a
      // rollback had to rename aside lies there as "<name>.avnew" (KeptNames).
      // Which name is the target's own file is told by file identity (volume
      // and file id), never by the number of names it has.
      {kKeptTag, &RollbackRecords::kept, MayNameTableFile, ERROR_INVALID_NAME, RecordWriting::kByKeeping,
       PutKeptBack, nullptr, KeptNames},
      // A plug-in key under HKEY_LOCAL_MACHINE (at or below
      // ROLLBACK_PLUGIN_KEY_ROOT) that did not exist.
      {kPluginKeyTag, &RollbackRecords::plugin_keys, MayNamePluginKey, ERROR_INVALID_PARAMETER,
       RecordWriting::kByRecord, nullptr, DeleteNewPluginKeys, nullptr},
  };
  return kinds;
}

const RecordKind* FindRecordKind(std::string_view tag) {
  for (const RecordKind& kind : RecordKinds()) {
    if (tag == kind.tag) return &kind;
  }
  return nullptr;
}

}  // namespace rollback
