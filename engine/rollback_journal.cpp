#include "engine/rollback_journal.h"

#include "engine/rollback_folder.h"
#include "engine/rollback_journal_format.h"
#include "engine/rollback_record_kinds.h"
#include "engine/rollback_undo.h"
#include "platform/error_text.h"
#include "platform/file_system.h"
#include "platform/held_folder.h"
#include "platform/private_folder.h"

namespace {

// Rollback folder names tried by Open, counting on from the first.
constexpr int kFolderAttempts = 100;

ULONGLONG TimeStamp() {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  return (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

}  // namespace

RollbackJournalSystem& GetRollbackJournalSystem() {
  static RollbackJournalSystem system;
  return system;
}

// ---------------------------------------------------------------------------
// RollbackJournal

DWORD RollbackJournal::Open(const std::wstring& install_folder,
                            const std::vector<std::wstring>& created_folders) {
  if (IsOpen()) return ERROR_SUCCESS;
  if (!IsLocalAbsolutePath(install_folder)) return ERROR_BAD_PATHNAME;
  const std::wstring install = rollback::WithoutTrailingSeparator(install_folder);
  std::string header = std::string(ROLLBACK_JOURNAL_HEADER) + '\n';
  for (const std::wstring& folder : created_folders) {
    const std::string line = rollback::RecordLine(rollback::kFolderTag, folder);
    if (!rollback::IsInstallFolderOrParent(folder, install) || line.size() > ROLLBACK_JOURNAL_MAX_LINE) {
      return ERROR_BAD_PATHNAME;
    }
    header += line;
  }
  av::ScopedFileHandle install_handle;
  DWORD error = av::OpenVerifiedFolder(install, &install_handle);
  if (error != ERROR_SUCCESS) return error;
  av::ScopedLocalMemory descriptor;
  error = PrivateFolderDescriptor(&descriptor);
  if (error != ERROR_SUCCESS) return error;
  // Always a new folder of a name no run used before, made with its access
  // list and held in one call: neither a rollback folder left alone as not
  // ours nor one waiting for its deletion at the next restart is reused.
  av::ScopedFileHandle folder;
  std::wstring name;
  const ULONGLONG stamp = TimeStamp();
  for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
    name = rollback::RollbackFolderName(stamp, attempt);
    error = av::CreateHeldFolderIn(install_handle.Get(), name, descriptor.Get(), &folder);
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) break;
  }
  if (error != ERROR_SUCCESS) return error;
  av::ScopedFileHandle journal;
  error = av::OpenFileInFolder(folder.Get(), ROLLBACK_JOURNAL_NAME, GENERIC_WRITE | DELETE,
                               FILE_SHARE_READ, av::FileDisposition::kCreateNew, &journal);
  if (error == ERROR_SUCCESS) {
    error = rollback::WriteAll(journal.Get(), header);
    if (error != ERROR_SUCCESS) rollback::DeleteJournalAndFolder(&journal, &folder);
  } else {
    av::DeleteFolderOnClose(folder.Get());
  }
  if (error != ERROR_SUCCESS) return error;
  install_path_ = install;
  folder_path_ = install + L'\\' + name;
  install_folder_ = std::move(install_handle);
  rollback_folder_ = std::move(folder);
  journal_ = std::move(journal);
  write_error_ = ERROR_SUCCESS;
  records_ = RollbackRecords();
  kept_.clear();
  records_.folders = created_folders;
  return ERROR_SUCCESS;
}

DWORD RollbackJournal::Append(const std::string& lines) {
  if (!IsOpen()) return ERROR_INVALID_STATE;
  if (write_error_ != ERROR_SUCCESS) return write_error_;
  // A failed write may have left part of a line; nothing may follow it.
  write_error_ = rollback::WriteAll(journal_.Get(), lines);
  return write_error_;
}

DWORD RollbackJournal::AppendRecord(const char* tag, const std::wstring& value) {
  const std::string line = rollback::RecordLine(tag, value);
  if (line.size() > ROLLBACK_JOURNAL_MAX_LINE) return ERROR_INVALID_PARAMETER;
  return Append(line);
}

DWORD RollbackJournal::RecordIntents(const std::vector<std::wstring>& names) {
  if (!IsOpen()) return ERROR_INVALID_STATE;
  std::string lines;
  std::vector<std::wstring> kept, fresh;
  for (const std::wstring& name : names) {
    if (!rollback::IsTableName(name)) return ERROR_INVALID_NAME;
    if (rollback::Contains(records_.kept, name) || rollback::Contains(records_.fresh, name) || rollback::Contains(kept, name) ||
        rollback::Contains(fresh, name)) {
      continue;
    }
    // A target that cannot be looked at plainly (a link, a second name) is
    // left to KeepTarget, which refuses it.
    const DWORD look = rollback::FindFileIn(install_folder_.Get(), name);
    if (look != ERROR_SUCCESS && look != ERROR_FILE_NOT_FOUND) continue;
    const bool present = look == ERROR_SUCCESS;
    lines += rollback::RecordLine(present ? rollback::kKeptTag : rollback::kNewTag, name);
    (present ? kept : fresh).push_back(name);
  }
  if (lines.empty()) return ERROR_SUCCESS;
  const DWORD error = Append(lines);
  if (error != ERROR_SUCCESS) return error;
  records_.kept.insert(records_.kept.end(), kept.begin(), kept.end());
  records_.fresh.insert(records_.fresh.end(), fresh.begin(), fresh.end());
  return ERROR_SUCCESS;
}

DWORD RollbackJournal::KeepTarget(const std::wstring& name) {
  if (!rollback::IsTableName(name)) return ERROR_INVALID_NAME;
  if (!IsOpen()) return ERROR_INVALID_STATE;
  if (rollback::Contains(kept_, name) || rollback::Contains(records_.fresh, name)) return ERROR_SUCCESS;
  // Opened for the link (or the rename) before anything is written: a
  // holder that does not share deletion makes this fail, and then nothing
  // has changed.
  av::ScopedFileHandle target;
  DWORD error = av::OpenNameInFolder(install_folder_.Get(), name, DELETE | FILE_WRITE_ATTRIBUTES,
                                     av::kAnySharing, &target);
  if (error == ERROR_FILE_NOT_FOUND) {
    error = AppendRecord(rollback::kNewTag, name);
    if (error == ERROR_SUCCESS) records_.fresh.push_back(name);
    return error;
  }
  if (error != ERROR_SUCCESS) return error;
  // A file whose keeping RecordIntents wrote down is only kept now.
  if (!rollback::Contains(records_.kept, name)) {
    error = AppendRecord(rollback::kKeptTag, name);
    if (error != ERROR_SUCCESS) return error;
    records_.kept.push_back(name);
  }
  const RollbackJournalSystem& system = GetRollbackJournalSystem();
  error = system.linkFileIntoFolder(target.Get(), rollback_folder_.Get(), name);
  // A link that landed elsewhere is no keeping; any other failure to make
  // one (a volume without hard links) leaves everything as it was, and the
  // target is moved aside as before hard links were used.
  if (error != ERROR_SUCCESS && error != ERROR_REPARSE_ATTRIBUTE_CONFLICT) {
    error = av::MoveNameIntoFolder(target.Get(), rollback_folder_.Get(), name, false);
  }
  // A keeping that failed leaves the target where it was; the record then
  // names a kept file that is not there, which a rollback passes over.
  if (error == ERROR_SUCCESS) kept_.push_back(name);
  return error;
}

DWORD RollbackJournal::SetTargetAside(const std::wstring& name) {
  if (!rollback::IsTableName(name)) return ERROR_INVALID_NAME;
  if (!IsOpen() || !rollback::Contains(kept_, name)) return ERROR_INVALID_STATE;
  av::ScopedFileHandle target;
  const DWORD error = av::OpenNameInFolder(install_folder_.Get(), name, DELETE, av::kAnySharing, &target);
  if (error != ERROR_SUCCESS) return error;
  return GetRollbackJournalSystem().moveFileIntoFolder(target.Get(), rollback_folder_.Get(),
                                                       rollback::SetAsideName(name), false);
}

DWORD RollbackJournal::RecordOnce(const char* tag, const std::wstring& value,
                                  std::vector<std::wstring>* recorded) {
  if (rollback::Contains(*recorded, value) && IsOpen()) return ERROR_SUCCESS;
  const DWORD error = AppendRecord(tag, value);
  if (error == ERROR_SUCCESS) recorded->push_back(value);
  return error;
}

DWORD RollbackJournal::Record(const char* tag, const std::wstring& value) {
  const rollback::RecordKind* kind = rollback::FindRecordKind(tag);
  if (kind == nullptr || kind->writing != rollback::RecordWriting::kByRecord) return ERROR_INVALID_PARAMETER;
  if (!kind->may_name(value, install_path_)) return kind->refused;
  return RecordOnce(kind->tag, value, &(records_.*kind->records));
}

DWORD RollbackJournal::RecordRegistration(const std::wstring& name) {
  return Record(rollback::kRegisteredTag, name);
}

DWORD RollbackJournal::RecordPluginKey(const std::wstring& key) {
  return Record(rollback::kPluginKeyTag, key);
}

DWORD RollbackJournal::Commit(const RollbackLog& log) {
  // Without "complete" on disk the journal stays open: the caller may still
  // roll back, and a next start would.
  DWORD error = Append(std::string(rollback::kCompleteTag) + '\n');
  if (error != ERROR_SUCCESS) return error;
  const rollback::JournalPlace place = {install_path_, install_folder_.Get(), rollback_folder_.Get()};
  const std::vector<std::wstring> left = rollback::DeleteKeptFiles(place, folder_path_, records_, log, &error);
  if (left.empty()) {
    error = rollback::DeleteJournalAndFolder(&journal_, &rollback_folder_);
    rollback::Say(log, error == ERROR_SUCCESS
                 ? L"journal of the completed run removed"
                 : L"journal of the completed run not removed, " + FormatErrorDetail(error));
  } else {
    // The journal names what is left, for a later start; the restart takes
    // it all, as no later run uses this folder's name.
    rollback::ScheduleDeletionAtRestart(folder_path_, left, log);
  }
  *this = RollbackJournal();
  return error;
}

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
