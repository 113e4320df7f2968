#include "engine/rollback_undo.h"

#include "engine/component_registration.h"
#include "engine/rollback_journal_format.h"
#include "engine/target_replacement.h"
#include "platform/error_text.h"
#include "platform/held_folder.h"
#include "registry/key_tree_deletion.h"

namespace rollback {

namespace {

// Moves the kept `name` back over its target, trying again while a program
// has the target open for a moment. ERROR_SUCCESS also when there is no
// kept file (it was put back already, or the process ended between the
// record and the keeping) and when the kept file is a second name of the
// target itself (the process ended before the replacement, or the
// replacement failed): that name is deleted, the target never left.
DWORD MoveBack(const JournalPlace& place, const std::wstring& name, bool* moved) {
  *moved = false;
  av::ScopedFileHandle kept;
  DWORD error = av::OpenFileInFolder(place.rollback, name, DELETE, kAnySharing,
                                     av::FileDisposition::kOpenExisting, &kept);
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return ERROR_SUCCESS;
  if (error == ERROR_REPARSE_ATTRIBUTE_CONFLICT &&
      av::OpenFileWithSecondName(place.rollback, name, DELETE, place.install, name, &kept) ==
          ERROR_SUCCESS) {
    return av::DeleteFolderOnClose(kept.Get());
  }
  if (error != ERROR_SUCCESS) return error;
  error = RetryWhileInUse(
      [&] { return av::MoveFileIntoFolder(kept.Get(), place.install, name, true); });
  *moved = error == ERROR_SUCCESS;
  return error;
}

}  // namespace

DWORD PutBack(const JournalPlace& place, const RollbackRecords& records, const RollbackLog& log,
              std::wstring* failed_file) {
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
    const DWORD error = MoveBack(place, name, &moved);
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

}  // namespace rollback

DWORD RollbackJournal::Rollback(const RollbackLog& log, std::wstring* failed_file) {
  if (!IsOpen()) return ERROR_INVALID_STATE;
  const rollback::JournalPlace place = {install_path_, install_folder_.Get(), rollback_folder_.Get()};
  const DWORD error = rollback::PutBack(place, records_, log, failed_file);
  if (error == ERROR_SUCCESS) {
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
