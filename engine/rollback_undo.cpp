#include "engine/rollback_undo.h"

#include "engine/component_registration.h"
#include "engine/rollback_journal_format.h"
#include "engine/target_replacement.h"
#include "platform/error_text.h"
#include "platform/held_folder.h"
#include "registry/key_tree_deletion.h"

namespace rollback {

namespace {

// Renames the new target `name`, which others have open or mapped so that
// no rename over it is allowed, into the rollback folder as
// SetAsideNewName, and deletes it there where it can go now (into *left
// where not).
DWORD SetNewTargetAside(const JournalPlace& place, const std::wstring& name, std::vector<std::wstring>* left) {
  av::ScopedFileHandle target;
  DWORD error = av::OpenNameInFolder(place.install, name, DELETE, kAnySharing, &target);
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
    DWORD error = av::OpenNameInFolder(place.rollback, kept_name, FILE_READ_ATTRIBUTES, kAnySharing, &looked);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) continue;
    if (error != ERROR_SUCCESS) return error;
    const bool is_target = IsTargetFile(place, looked.Get(), name);
    looked.Reset();
    av::ScopedFileHandle kept;
    error = av::OpenNameInFolder(place.rollback, kept_name, DELETE, kAnySharing, &kept);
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
  DWORD error = av::OpenNameInFolder(place.rollback, SetAsideNewName(name), DELETE, kAnySharing, &set_aside);
  if (error == ERROR_SUCCESS) error = av::DeleteFolderOnClose(set_aside.Get());
  if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
      !Contains(*left, SetAsideNewName(name))) {
    left->push_back(SetAsideNewName(name));
  }
  return ERROR_SUCCESS;
}

}  // namespace

DWORD PutBack(const JournalPlace& place, const RollbackRecords& records, const RollbackLog& log,
              std::wstring* failed_file, std::vector<std::wstring>* left) {
  DWORD first_error = ERROR_SUCCESS;
  const auto fail = [&](const std::wstring& name, const wchar_t* what, DWORD error) {
    Say(log, name + L" " + what + L", " + FormatErrorDetail(error));
    if (first_error != ERROR_SUCCESS) return;
    first_error = error;
    if (failed_file != nullptr) *failed_file = TargetPath(place, name);
  };
  for (const std::wstring& name : records.registered) {
    if (!Contains(records.fresh, name) || Contains(records.kept, name)) continue;
    if (FindFileIn(place.install, name) != ERROR_SUCCESS) continue;
    const bool done = UnregisterComServer(place.install_path, TargetPath(place, name)) == 1;
    Say(log, name + (done ? L" unregistered" : L" could not be unregistered"));
  }
  for (const std::wstring& name : records.fresh) {
    // The pipeline's temporary copy beside the target, where a run ended
    // between its write and its move.
    av::DeleteFileInFolder(place.install, ReplacementPath(name));
    const bool present = FindFileIn(place.install, name) == ERROR_SUCCESS;
    if (present) ClearReadOnlyToDelete(TargetPath(place, name));
    const DWORD error = av::DeleteFileInFolder(place.install, name);
    if (error != ERROR_SUCCESS) {
      fail(name, L"not removed", error);
    } else if (present) {
      Say(log, name + L" removed");
    }
  }
  std::vector<std::wstring> restored;
  for (const std::wstring& name : records.kept) {
    av::DeleteFileInFolder(place.install, ReplacementPath(name));
    bool moved = false;
    const DWORD error = MoveBack(place, name, &moved, left);
    if (error != ERROR_SUCCESS) {
      fail(name, L"not put back", error);
    } else if (moved) {
      Say(log, name + L" put back");
      restored.push_back(name);
    }
  }
  for (const std::wstring& name : records.registered) {
    if (!Contains(restored, name)) continue;
    const bool done = RegisterComServer(place.install_path, TargetPath(place, name)) == 1;
    Say(log, name + (done ? L" registered again" : L" could not be registered again"));
  }
  for (auto key = records.plugin_keys.rbegin(); key != records.plugin_keys.rend(); ++key) {
    const DWORD error = DeleteMachineKeyTree(*key);
    Say(log, L"plug-in key " + *key +
                 (error == ERROR_SUCCESS ? L" removed" : L" not removed, " + FormatErrorDetail(error)));
  }
  return first_error;
}

DWORD LeaveForLater(const std::wstring& folder_path,
                    const std::vector<std::wstring>& left, const RollbackLog& log,
                    const std::function<DWORD(const std::string&)>& append) {
  for (const std::wstring& name : left) {
    Say(log, name + L" in the rollback folder is still open or loaded in another program; it is removed later");
  }
  const DWORD error = append(std::string(kCompleteTag) + '\n');
  if (error != ERROR_SUCCESS) {
    Say(log, folder_path + L"\\" + ROLLBACK_JOURNAL_NAME + L" not marked complete, " + FormatErrorDetail(error));
    return error;
  }
  ScheduleDeletionAtRestart(folder_path, left, log);
  return ERROR_SUCCESS;
}

}  // namespace rollback

DWORD RollbackJournal::Rollback(const RollbackLog& log, std::wstring* failed_file) {
  if (!IsOpen()) return ERROR_INVALID_STATE;
  const rollback::JournalPlace place = {install_path_, install_folder_.Get(), rollback_folder_.Get()};
  std::vector<std::wstring> left;
  DWORD error = rollback::PutBack(place, records_, log, failed_file, &left);
  if (error == ERROR_SUCCESS && !left.empty()) {
    // Everything is back; what is left are names of files still open or
    // loaded in other programs, which go later.
    error = rollback::LeaveForLater(folder_path_, left, log,
                                    [this](const std::string& line) { return Append(line); });
  } else if (error == ERROR_SUCCESS) {
    const DWORD removed = rollback::DeleteJournalAndFolder(&journal_, &rollback_folder_);
    if (removed != ERROR_SUCCESS) {
      rollback::Say(log, folder_path_ + L" not removed, " + FormatErrorDetail(removed) +
                   L"; a later start removes it");
    }
  }
  const std::vector<std::wstring> folders = records_.folders;
  *this = RollbackJournal();
  if (error == ERROR_SUCCESS) {
    rollback::RemoveCreatedFolders(folders, log);
    rollback::Say(log, L"finished");
  } else {
    rollback::Say(log, L"not finished, the journal stays for the next start");
  }
  return error;
}
