#include "engine/rollback_folder.h"

#include <algorithm>

#include "engine/rollback_journal_format.h"
#include "engine/rollback_record_kinds.h"
#include "platform/error_text.h"
#include "platform/file_system.h"
#include "platform/final_path.h"
#include "platform/held_folder.h"

namespace rollback {

std::wstring TargetPath(const JournalPlace& place, const std::wstring& name) {
  return place.install_path + L'\\' + name;
}

DWORD FindFileIn(HANDLE folder, const std::wstring& name) {
  av::ScopedFileHandle file;
  const DWORD error = av::OpenNameInFolder(folder, name, FILE_READ_ATTRIBUTES, av::kAnySharing, &file);
  return error == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : error;
}

std::vector<std::wstring> KeptNames(const std::wstring& name) {
  return {name, SetAsideName(name), SetAsideNewName(name)};
}

bool IsTargetFile(const JournalPlace& place, HANDLE file, const std::wstring& name) {
  av::ScopedFileHandle target;
  return av::OpenNameInFolder(place.install, name, FILE_READ_ATTRIBUTES, av::kAnySharing, &target) ==
             ERROR_SUCCESS &&
         av::SameFile(file, target.Get()) == ERROR_SUCCESS;
}

DWORD DeleteNameInRollbackFolder(const JournalPlace& place, const std::wstring& folder_path,
                                 const std::wstring& name, const std::wstring& target_name) {
  av::ScopedFileHandle file;
  DWORD error = av::OpenNameInFolder(place.rollback, name, DELETE, av::kAnySharing, &file);
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return ERROR_SUCCESS;
  if (error != ERROR_SUCCESS) return error;
  // Most kept files go at once. One that refuses (read-only) loses the
  // attribute and is deleted again, unless it is the target's own file: the
  // attribute belongs to the file, not the name, and the target keeps it.
  // Cleared by path: the rollback folder is held by this process and
  // writable by administrators only, so the path leads where the handle does.
  if (av::DeleteFolderOnClose(file.Get()) == ERROR_SUCCESS) return ERROR_SUCCESS;
  if (!IsTargetFile(place, file.Get(), target_name)) ClearReadOnly(folder_path + L'\\' + name);
  return av::DeleteFolderOnClose(file.Get());
}

std::vector<std::wstring> DeleteKeptFiles(const JournalPlace& place, const std::wstring& folder_path,
                                          const RollbackRecords& records, const RollbackLog& log,
                                          DWORD* first_error) {
  std::vector<std::wstring> left;
  for (const RecordKind& kind : RecordKinds()) {
    if (kind.names_in_folder == nullptr) continue;
    for (const std::wstring& name : records.*kind.records) {
      for (const std::wstring& kept : kind.names_in_folder(name)) {
        const DWORD error = DeleteNameInRollbackFolder(place, folder_path, kept, name);
        if (error == ERROR_SUCCESS) continue;
        Say(log, L"kept " + kept + L" not removed, " + FormatErrorDetail(error));
        if (*first_error == ERROR_SUCCESS) *first_error = error;
        left.push_back(kept);
      }
    }
  }
  return left;
}

void ScheduleDeletionAtRestart(const std::wstring& folder_path, const std::vector<std::wstring>& left,
                               const RollbackLog& log) {
  std::vector<std::wstring> paths;
  for (const std::wstring& name : left) paths.push_back(folder_path + L'\\' + name);
  paths.push_back(folder_path + L'\\' + ROLLBACK_JOURNAL_NAME);
  paths.push_back(folder_path);
  for (const std::wstring& path : paths) {
    if (!::MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
      Say(log, path + L" not scheduled for deletion at the next restart, " +
                   FormatErrorDetail(::GetLastError()));
      return;
    }
  }
  Say(log, folder_path + L" is deleted at the next restart, or by a later start");
}

DWORD DeleteJournalAndFolder(av::ScopedFileHandle* journal, av::ScopedFileHandle* rollback) {
  DWORD error = av::DeleteFolderOnClose(journal->Get());
  journal->Reset();
  if (error != ERROR_SUCCESS) return error;
  error = av::DeleteFolderOnClose(rollback->Get());
  rollback->Reset();
  return error;
}

void RemoveCreatedFolders(const std::vector<std::wstring>& folders, const RollbackLog& log) {
  std::vector<std::wstring> innermost_first = folders;
  std::stable_sort(innermost_first.begin(), innermost_first.end(),
                   [](const std::wstring& a, const std::wstring& b) { return a.size() > b.size(); });
  for (const std::wstring& folder : innermost_first) {
    av::ScopedFileHandle held;
    if (av::OpenHeldFolder(folder, &held) != ERROR_SUCCESS) continue;
    // A folder that holds anything (not ours alone) refuses to be deleted.
    if (av::DeleteFolderOnClose(held.Get()) == ERROR_SUCCESS) {
      held.Reset();
      Say(log, L"folder " + folder + L" removed");
    }
  }
}

}  // namespace rollback
