#include "engine/rollback_journal_format.h"

#include <algorithm>

#include "engine/install_file_table.h"
#include "engine/rollback_record_kinds.h"
#include "platform/file_system.h"
#include "platform/held_folder.h"
#include "platform/utf8_text.h"
#include "platform/number_text.h"

namespace rollback {

std::wstring SetAsideName(const std::wstring& name) { return name + L".avold"; }

std::wstring SetAsideNewName(const std::wstring& name) { return name + L".avnew"; }

namespace {

void AddOnce(std::vector<std::wstring>* list, const std::wstring& item) {
  if (!Contains(*list, item)) list->push_back(item);
}

bool HasControlCharacter(const std::wstring& text) {
  return std::any_of(text.begin(), text.end(), [](wchar_t c) { return c < 32; });
}

// Reads one record into `records`; false when it is not one of ours.
bool ParseRecord(std::string_view line, const std::wstring& install, RollbackRecords* records) {
  if (line == kCompleteTag) {
    records->complete = true;
    return true;
  }
  const size_t tab = line.find('\t');
  if (tab == std::string_view::npos) return false;
  const std::string_view tag = line.substr(0, tab);
  std::wstring value;
  if (!FromUtf8(line.substr(tab + 1), &value) || value.empty()) return false;
  const RecordKind* kind = FindRecordKind(tag);
  if (kind == nullptr || !kind->may_name(value, install)) return false;
  AddOnce(&(records->*kind->records), value);
  return true;
}

}  // namespace

void Say(const RollbackLog& log, const std::wstring& text) {
  if (log) log(L"rollback: " + text);
}

bool Contains(const std::vector<std::wstring>& list, const std::wstring& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

bool IsTableName(const std::wstring& name) {
  for (const InstallFileEntry& row : GetInstallFileTable()) {
    if (name == row.pszFileName) return true;
  }
  return false;
}

std::wstring WithoutTrailingSeparator(std::wstring path) {
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
  return path;
}

bool IsInstallFolderOrParent(const std::wstring& folder, const std::wstring& install) {
  if (!IsLocalAbsolutePath(folder) || folder.size() <= 3 || folder.back() == L'\\' ||
      HasControlCharacter(folder) || folder.find(L"\\.") != std::wstring::npos) {
    return false;
  }
  if (av::SamePath(folder, install)) return true;
  return install.size() > folder.size() && install[folder.size()] == L'\\' &&
         av::SamePath(install.substr(0, folder.size()), folder);
}

bool IsPluginKey(const std::wstring& key) {
  const std::wstring root = ROLLBACK_PLUGIN_KEY_ROOT;
  if (key.size() < root.size() || !av::SamePath(key.substr(0, root.size()), root)) return false;
  if (key.size() == root.size()) return true;
  const std::wstring rest = key.substr(root.size());
  return rest.size() > 1 && rest[0] == L'\\' && rest.back() != L'\\' &&
         rest.find(L"\\\\") == std::wstring::npos && !HasControlCharacter(rest);
}

// Parses a whole journal. A last line without its line end is a record
// whose write did not finish: the change it announces was never made, so it
// is passed over. Nothing may follow "complete".
bool ParseJournal(std::string_view text, const std::wstring& install, RollbackRecords* records) {
  *records = RollbackRecords();
  if (text.size() > ROLLBACK_JOURNAL_MAX_BYTES) return false;
  bool first = true;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      if (first || text.size() > ROLLBACK_JOURNAL_MAX_LINE) return false;
      break;
    }
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (line.size() > ROLLBACK_JOURNAL_MAX_LINE || records->complete) return false;
    if (first) {
      if (line != ROLLBACK_JOURNAL_HEADER && line != ROLLBACK_JOURNAL_HEADER_1) return false;
      first = false;
      continue;
    }
    if (!ParseRecord(line, install, records)) return false;
  }
  return !first;
}

std::string RecordLine(const char* tag, const std::wstring& value) {
  return std::string(tag) + '\t' + ToUtf8(value) + '\n';
}

DWORD WriteAll(HANDLE file, const std::string& bytes) {
  const char* next = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    DWORD written = 0;
    if (!::WriteFile(file, next, static_cast<DWORD>(left), &written, nullptr)) return ::GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    next += written;
    left -= written;
  }
  return ::FlushFileBuffers(file) ? ERROR_SUCCESS : ::GetLastError();
}

DWORD ReadJournal(HANDLE file, std::string* text) {
  LARGE_INTEGER size = {};
  if (!::GetFileSizeEx(file, &size)) return ::GetLastError();
  if (size.QuadPart > ROLLBACK_JOURNAL_MAX_BYTES) return ERROR_INVALID_DATA;
  text->assign(static_cast<size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  if (!text->empty() &&
      !::ReadFile(file, text->data(), static_cast<DWORD>(text->size()), &read, nullptr)) {
    return ::GetLastError();
  }
  text->resize(read);
  return ERROR_SUCCESS;
}

std::wstring RollbackFolderName(ULONGLONG stamp, int attempt) {
  return ROLLBACK_FOLDER_NAME + (L"." + av::DecimalText(stamp + static_cast<ULONGLONG>(attempt)));
}

bool IsRollbackFolderName(const std::wstring& name) {
  const std::wstring base = ROLLBACK_FOLDER_NAME;
  if (name.size() < base.size() || !av::SamePath(name.substr(0, base.size()), base)) return false;
  if (name.size() == base.size()) return true;
  if (name[base.size()] != L'.' || name.size() == base.size() + 1) return false;
  return std::all_of(name.begin() + base.size() + 1, name.end(),
                     [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

}  // namespace rollback
