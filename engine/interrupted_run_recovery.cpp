#include "engine/interrupted_run_recovery.h"

#include "engine/rollback_folder.h"
#include "engine/rollback_journal_format.h"
#include "engine/rollback_undo.h"
#include "platform/error_text.h"
#include "platform/file_system.h"
#include "platform/held_folder.h"

namespace rollback {
namespace {

// Rolls back or cleans up one rollback folder; the folder is left alone
// (logged, ERROR_SUCCESS) when it holds no journal of ours, and removed when
// it holds nothing.
DWORD RecoverFolder(const std::wstring& install, HANDLE install_handle, const std::wstring& name,
                    const RollbackLog& log, std::vector<std::wstring>* folders_to_remove,
                    std::wstring* failed_file) {
  const std::wstring path = install + L'\\' + name;
  const auto leave = [&](const wchar_t* why) {
    Say(log, path + L" left alone: " + why);
    return ERROR_SUCCESS;
  };
  av::ScopedFileHandle rollback;
  if (av::OpenHeldFolder(path, &rollback) != ERROR_SUCCESS) {
    return leave(L"not a folder of this installer (a link, or in use)");
  }
  av::ScopedFileHandle journal;
  // Appending, for a put-back that leaves names to delete later.
  if (av::OpenFileInFolder(rollback.Get(), ROLLBACK_JOURNAL_NAME, GENERIC_READ | FILE_APPEND_DATA | DELETE,
                           FILE_SHARE_READ, av::FileDisposition::kOpenExisting,
                           &journal) != ERROR_SUCCESS) {
    // Only an empty folder can be marked for deletion.
    if (av::DeleteFolderOnClose(rollback.Get()) == ERROR_SUCCESS) {
      Say(log, path + L" removed, it was empty");
      return ERROR_SUCCESS;
    }
    return leave(L"no journal of this installer in it");
  }
  std::string text;
  RollbackRecords records;
  if (ReadJournal(journal.Get(), &text) != ERROR_SUCCESS || !ParseJournal(text, install, &records)) {
    return leave(L"a journal of an unknown format");
  }
  const JournalPlace place = {install, install_handle, rollback.Get()};
  if (records.complete) {
    Say(log, path + L": the run completed, its kept files are removed");
    DWORD error = ERROR_SUCCESS;
    if (!DeleteKeptFiles(place, path, records, log, &error).empty()) {
      // Still held by a process that has not ended: a finished installation
      // never stops the next one.
      Say(log, path + L" stays with its journal for a later start or the restart");
      return ERROR_SUCCESS;
    }
  } else {
    Say(log, path + L": a run that did not complete is put back");
    std::vector<std::wstring> left;
    DWORD error = PutBack(place, records, log, failed_file, &left);
    if (error == ERROR_SUCCESS && !left.empty()) {
      error = LeaveForLater(path, left, log,
                            [&journal](const std::string& line) { return WriteAll(journal.Get(), line); });
      // Put back: the journal now waits only for what is left to go.
      if (error == ERROR_SUCCESS) return ERROR_SUCCESS;
    }
    if (error != ERROR_SUCCESS) {
      Say(log, path + L" not finished, " + FormatErrorDetail(error) +
                   L"; the journal stays for the next start");
      return error;
    }
    folders_to_remove->insert(folders_to_remove->end(), records.folders.begin(),
                              records.folders.end());
  }
  const DWORD removed = DeleteJournalAndFolder(&journal, &rollback);
  if (removed != ERROR_SUCCESS) {
    Say(log, path + L" not removed, " + FormatErrorDetail(removed) + L"; a later start removes it");
  }
  return ERROR_SUCCESS;
}

}  // namespace
}  // namespace rollback

DWORD RecoverInterruptedRun(const std::wstring& install_folder, const RollbackLog& log,
                            std::wstring* failed_file) {
  if (!IsLocalAbsolutePath(install_folder)) return ERROR_SUCCESS;
  const std::wstring install = rollback::WithoutTrailingSeparator(install_folder);
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  {
    const av::ScopedFindHandle search(
        ::FindFirstFileW((install + L'\\' + ROLLBACK_FOLDER_NAME + L'*').c_str(), &found));
    if (!search) return ERROR_SUCCESS;
    do {
      if (!rollback::IsRollbackFolderName(found.cFileName)) continue;
      // A link or junction is never followed, nor is anything but a folder
      // taken for ours; the open below checks the handle as well.
      if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
          FILE_ATTRIBUTE_DIRECTORY) {
        rollback::Say(log, install + L'\\' + found.cFileName + L" left alone: a link or not a folder");
        continue;
      }
      names.push_back(found.cFileName);
    } while (::FindNextFileW(search.Get(), &found));
  }
  if (names.empty()) return ERROR_SUCCESS;
  std::vector<std::wstring> folders_to_remove;
  {
    av::ScopedFileHandle install_handle;
    const DWORD error = av::OpenVerifiedFolder(install, &install_handle);
    if (error != ERROR_SUCCESS) {
      rollback::Say(log, install + L" left alone: " + FormatErrorDetail(error));
      return ERROR_SUCCESS;
    }
    for (const std::wstring& name : names) {
      const DWORD recovered =
          rollback::RecoverFolder(install, install_handle.Get(), name, log, &folders_to_remove, failed_file);
      if (recovered != ERROR_SUCCESS) return recovered;
    }
  }
  // With the install folder's handle closed, the folders the ended run
  // created can go where they are empty.
  rollback::RemoveCreatedFolders(folders_to_remove, log);
  return ERROR_SUCCESS;
}

