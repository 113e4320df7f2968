#include "engine/rollback_undo.h"

#include "engine/rollback_record_kinds.h"
#include "platform/error_text.h"

namespace rollback {

DWORD PutBack(const JournalPlace& place, const RollbackRecords& records, const RollbackLog& log,
              std::wstring* failed_file, std::vector<std::wstring>* left) {
  PutBackRun run{place, records, log, left, failed_file, ERROR_SUCCESS, {}};
  for (const RecordKind& kind : RecordKinds()) {
    if (kind.undo != nullptr) kind.undo(&run);
  }
  for (const RecordKind& kind : RecordKinds()) {
    if (kind.undo_after_files != nullptr) kind.undo_after_files(&run);
  }
  return run.first_error;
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
