#include "engine/rollback_journal.h"

#include <sddl.h>

#include <algorithm>
#include <cwchar>
#include <string_view>

#include "engine/component_registration.h"
#include "engine/install_file_table.h"
#include "engine/payload_extraction.h"
#include "engine/payload_folder.h"
#include "engine/target_replacement.h"
#include "platform/error_text.h"
#include "platform/file_system.h"
#include "platform/held_folder.h"
#include "platform/system_library.h"
#include "platform/utf8_text.h"
#include "registry/scoped_key.h"

namespace {

constexpr char kFolderTag[] = "folder";
constexpr char kKeptTag[] = "kept";
constexpr char kNewTag[] = "new";
constexpr char kRegisteredTag[] = "registered";
constexpr char kPluginKeyTag[] = "pluginkey";
constexpr char kCompleteTag[] = "complete";

// A rename needs DELETE access only; what others may do meanwhile does not
// matter to it, while their own sharing decides whether it can happen.
constexpr ULONG kAnySharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Rollback folder names tried by Open, counting on from the first.
constexpr int kFolderAttempts = 100;

void Say(const RollbackLog& log, const std::wstring& text) {
  if (log) log(L"rollback: " + text);
}

bool Contains(const std::vector<std::wstring>& list, const std::wstring& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

void AddOnce(std::vector<std::wstring>* list, const std::wstring& item) {
  if (!Contains(*list, item)) list->push_back(item);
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

bool HasControlCharacter(const std::wstring& text) {
  return std::any_of(text.begin(), text.end(), [](wchar_t c) { return c < 32; });
}

// The install folder itself or one of its parents, never a drive's root:
// the only folders a journal may have this process remove.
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
  if (tag == kFolderTag) {
    if (!IsInstallFolderOrParent(value, install)) return false;
    AddOnce(&records->folders, value);
  } else if (tag == kKeptTag || tag == kNewTag || tag == kRegisteredTag) {
    if (!IsTableName(value)) return false;
    AddOnce(tag == kKeptTag  ? &records->kept
            : tag == kNewTag ? &records->fresh
                             : &records->registered,
            value);
  } else if (tag == kPluginKeyTag) {
    if (!IsPluginKey(value)) return false;
    AddOnce(&records->plugin_keys, value);
  } else {
    return false;
  }
  return true;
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

// ---------------------------------------------------------------------------
// Plug-in keys

using RegDeleteKeyExFn = LONG(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);

// Deletes `key` of HKEY_LOCAL_MACHINE with everything below it in the
// registry view `view` (0: the process's own).
LONG DeleteKeyTree(const std::wstring& key, REGSAM view, RegDeleteKeyExFn delete_key_ex) {
  {
    HKEY opened = nullptr;
    LONG status = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | view, &opened);
    if (status != ERROR_SUCCESS) return status;
    const av::ScopedRegistryKey owner(opened);
    std::vector<std::wstring> children;
    for (DWORD i = 0;; ++i) {
      wchar_t name[256];
      DWORD length = 256;
      status = ::RegEnumKeyExW(opened, i, name, &length, nullptr, nullptr, nullptr, nullptr);
      if (status != ERROR_SUCCESS) break;
      children.emplace_back(name, length);
    }
    for (const std::wstring& child : children) {
      status = DeleteKeyTree(key + L'\\' + child, view, delete_key_ex);
      if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return status;
    }
  }
  return delete_key_ex != nullptr ? delete_key_ex(HKEY_LOCAL_MACHINE, key.c_str(), view, 0)
                                  : ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
}

// Deletes a recorded plug-in key where the installer may have written it:
// in the process's own view (where it creates keys) and in the 64-bit view
// (where it opens one that its own view lacks). Systems without
// RegDeleteKeyExW have one view only. ERROR_SUCCESS when it is gone.
DWORD DeletePluginKey(const std::wstring& key) {
  const av::ScopedLibrary advapi = av::LoadSystemLibrary(L"advapi32.dll");
  const auto delete_key_ex = av::GetLibraryFunction<RegDeleteKeyExFn>(advapi, "RegDeleteKeyExW");
  LONG status = DeleteKeyTree(key, 0, delete_key_ex);
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) {
    status = delete_key_ex != nullptr ? DeleteKeyTree(key, KEY_WOW64_64KEY, delete_key_ex)
                                      : ERROR_SUCCESS;
  }
  return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : static_cast<DWORD>(status);
}

// ---------------------------------------------------------------------------
// Putting back

struct JournalPlace {
  std::wstring install_path;  // no trailing backslash
  HANDLE install = INVALID_HANDLE_VALUE;
  HANDLE rollback = INVALID_HANDLE_VALUE;
};

// Clears the read-only attribute of `path` so that it can be deleted. By
// path: the folders it is used in are held by this process and writable by
// administrators only, so the path leads where the handle does.
void ClearReadOnlyToDelete(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
      !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
}

std::wstring TargetPath(const JournalPlace& place, const std::wstring& name) {
  return place.install_path + L'\\' + name;
}

// Whether the file `name` is in `folder`; ERROR_SUCCESS, ERROR_FILE_NOT_FOUND
// or the error of the look.
DWORD FindFileIn(HANDLE folder, const std::wstring& name) {
  av::ScopedFileHandle file;
  const DWORD error = av::OpenFileInFolder(folder, name, FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           av::FileDisposition::kOpenExisting, &file);
  return error == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : error;
}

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

// Undoes what `records` say, as RollbackJournal::Rollback describes; the
// first error of a target that could not be deleted or put back, with that
// target's path in *failed_file (when given).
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
    const DWORD error = DeletePluginKey(*key);
    Say(log, L"plug-in key " + *key +
                 (error == ERROR_SUCCESS ? L" removed" : L" not removed, " + FormatErrorDetail(error)));
  }
  return first_error;
}

// Deletes the kept file `name` of a run that completed (no longer needed):
// by itself, or, where it is a second name of the target (a replacement
// that never happened), that name alone. ERROR_SUCCESS when it is gone.
DWORD DeleteKeptFile(const JournalPlace& place, const std::wstring& folder_path,
                     const std::wstring& name) {
  av::ScopedFileHandle second;
  if (av::OpenFileWithSecondName(place.rollback, name, DELETE, place.install, name, &second) ==
      ERROR_SUCCESS) {
    return av::DeleteFolderOnClose(second.Get());
  }
  ClearReadOnlyToDelete(folder_path + L'\\' + name);
  return av::DeleteFileInFolder(place.rollback, name);
}

// Deletes every kept file of a completed run that can go; the names that
// cannot, each logged with its error, are returned.
std::vector<std::wstring> DeleteKeptFiles(const JournalPlace& place, const std::wstring& folder_path,
                                          const RollbackRecords& records, const RollbackLog& log,
                                          DWORD* first_error) {
  std::vector<std::wstring> left;
  for (const std::wstring& name : records.kept) {
    const DWORD error = DeleteKeptFile(place, folder_path, name);
    if (error == ERROR_SUCCESS) continue;
    Say(log, L"kept " + name + L" not removed, " + FormatErrorDetail(error));
    if (*first_error == ERROR_SUCCESS) *first_error = error;
    left.push_back(name);
  }
  return left;
}

// Has the kept files `left`, then the journal and the rollback folder
// `folder_path`, deleted at the next restart, in that order.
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

// Deletes the journal, then the (now empty) rollback folder; both go when
// their handles are closed here.
DWORD DeleteJournalAndFolder(av::ScopedFileHandle* journal, av::ScopedFileHandle* rollback) {
  DWORD error = av::DeleteFolderOnClose(journal->Get());
  journal->Reset();
  if (error != ERROR_SUCCESS) return error;
  error = av::DeleteFolderOnClose(rollback->Get());
  rollback->Reset();
  return error;
}

// Removes the folders this process created for the install where they are
// empty, innermost first. Called with no handle of ours open on them.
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

DWORD PrivateFolderDescriptor(av::ScopedLocalMemory* owner) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(PRIVATE_FOLDER_SDDL, SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    return ::GetLastError();
  }
  owner->Reset(descriptor);
  return ERROR_SUCCESS;
}

// "AvRollback.<n>": <n> is `stamp` (the time of Open in 100 ns units)
// counted on by `attempt`.
std::wstring RollbackFolderName(ULONGLONG stamp, int attempt) {
  return ROLLBACK_FOLDER_NAME + (L"." + std::to_wstring(stamp + static_cast<ULONGLONG>(attempt)));
}

ULONGLONG TimeStamp() {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  return (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// "AvRollback" (the first format's) or "AvRollback.<digits>" (Open's).
bool IsRollbackFolderName(const std::wstring& name) {
  const std::wstring base = ROLLBACK_FOLDER_NAME;
  if (name.size() < base.size() || !av::SamePath(name.substr(0, base.size()), base)) return false;
  if (name.size() == base.size()) return true;
  if (name[base.size()] != L'.' || name.size() == base.size() + 1) return false;
  return std::all_of(name.begin() + base.size() + 1, name.end(),
                     [](wchar_t c) { return c >= L'0' && c <= L'9'; });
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
  const std::wstring install = WithoutTrailingSeparator(install_folder);
  std::string header = std::string(ROLLBACK_JOURNAL_HEADER) + '\n';
  for (const std::wstring& folder : created_folders) {
    const std::string line = RecordLine(kFolderTag, folder);
    if (!IsInstallFolderOrParent(folder, install) || line.size() > ROLLBACK_JOURNAL_MAX_LINE) {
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
    name = RollbackFolderName(stamp, attempt);
    error = av::CreateHeldFolderIn(install_handle.Get(), name, descriptor.Get(), &folder);
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) break;
  }
  if (error != ERROR_SUCCESS) return error;
  av::ScopedFileHandle journal;
  error = av::OpenFileInFolder(folder.Get(), ROLLBACK_JOURNAL_NAME, GENERIC_WRITE | DELETE,
                               FILE_SHARE_READ, av::FileDisposition::kCreateNew, &journal);
  if (error == ERROR_SUCCESS) {
    error = WriteAll(journal.Get(), header);
    if (error != ERROR_SUCCESS) DeleteJournalAndFolder(&journal, &folder);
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
  write_error_ = WriteAll(journal_.Get(), lines);
  return write_error_;
}

DWORD RollbackJournal::AppendRecord(const char* tag, const std::wstring& value) {
  const std::string line = RecordLine(tag, value);
  if (line.size() > ROLLBACK_JOURNAL_MAX_LINE) return ERROR_INVALID_PARAMETER;
  return Append(line);
}

DWORD RollbackJournal::RecordIntents(const std::vector<std::wstring>& names) {
  if (!IsOpen()) return ERROR_INVALID_STATE;
  std::string lines;
  std::vector<std::wstring> kept, fresh;
  for (const std::wstring& name : names) {
    if (!IsTableName(name)) return ERROR_INVALID_NAME;
    if (Contains(records_.kept, name) || Contains(records_.fresh, name) || Contains(kept, name) ||
        Contains(fresh, name)) {
      continue;
    }
    // A target that cannot be looked at plainly (a link, a second name) is
    // left to KeepTarget, which refuses it.
    const DWORD look = FindFileIn(install_folder_.Get(), name);
    if (look != ERROR_SUCCESS && look != ERROR_FILE_NOT_FOUND) continue;
    const bool present = look == ERROR_SUCCESS;
    lines += RecordLine(present ? kKeptTag : kNewTag, name);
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
  if (!IsTableName(name)) return ERROR_INVALID_NAME;
  if (!IsOpen()) return ERROR_INVALID_STATE;
  if (Contains(kept_, name) || Contains(records_.fresh, name)) return ERROR_SUCCESS;
  // Opened for the link (or the rename) before anything is written: a
  // holder that does not share deletion makes this fail, and then nothing
  // has changed.
  av::ScopedFileHandle target;
  DWORD error = av::OpenFileInFolder(install_folder_.Get(), name, DELETE | FILE_WRITE_ATTRIBUTES,
                                     kAnySharing, av::FileDisposition::kOpenExisting, &target);
  if (error == ERROR_FILE_NOT_FOUND) {
    error = AppendRecord(kNewTag, name);
    if (error == ERROR_SUCCESS) records_.fresh.push_back(name);
    return error;
  }
  if (error != ERROR_SUCCESS) return error;
  // A file whose keeping RecordIntents wrote down is only kept now.
  if (!Contains(records_.kept, name)) {
    error = AppendRecord(kKeptTag, name);
    if (error != ERROR_SUCCESS) return error;
    records_.kept.push_back(name);
  }
  const RollbackJournalSystem& system = GetRollbackJournalSystem();
  error = system.linkFileIntoFolder(target.Get(), rollback_folder_.Get(), name);
  // A link that landed elsewhere is no keeping; any other failure to make
  // one (a volume without hard links) leaves everything as it was, and the
  // target is moved aside as before hard links were used.
  if (error != ERROR_SUCCESS && error != ERROR_REPARSE_ATTRIBUTE_CONFLICT) {
    error = av::MoveFileIntoFolder(target.Get(), rollback_folder_.Get(), name, false);
  }
  // A keeping that failed leaves the target where it was; the record then
  // names a kept file that is not there, which a rollback passes over.
  if (error == ERROR_SUCCESS) kept_.push_back(name);
  return error;
}

DWORD RollbackJournal::RecordOnce(const char* tag, const std::wstring& value,
                                  std::vector<std::wstring>* recorded) {
  if (Contains(*recorded, value) && IsOpen()) return ERROR_SUCCESS;
  const DWORD error = AppendRecord(tag, value);
  if (error == ERROR_SUCCESS) recorded->push_back(value);
  return error;
}

DWORD RollbackJournal::RecordRegistration(const std::wstring& name) {
  if (!IsTableName(name)) return ERROR_INVALID_NAME;
  return RecordOnce(kRegisteredTag, name, &records_.registered);
}

DWORD RollbackJournal::RecordPluginKey(const std::wstring& key) {
  if (!IsPluginKey(key)) return ERROR_INVALID_PARAMETER;
  return RecordOnce(kPluginKeyTag, key, &records_.plugin_keys);
}

DWORD RollbackJournal::Commit(const RollbackLog& log) {
  // Without "complete" on disk the journal stays open: the caller may still
  // roll back, and a next start would.
  DWORD error = Append(std::string(kCompleteTag) + '\n');
  if (error != ERROR_SUCCESS) return error;
  const JournalPlace place = {install_path_, install_folder_.Get(), rollback_folder_.Get()};
  const std::vector<std::wstring> left = DeleteKeptFiles(place, folder_path_, records_, log, &error);
  if (left.empty()) {
    error = DeleteJournalAndFolder(&journal_, &rollback_folder_);
    Say(log, error == ERROR_SUCCESS
                 ? L"journal of the completed run removed"
                 : L"journal of the completed run not removed, " + FormatErrorDetail(error));
  } else {
    // The journal names what is left, for a later start; the restart takes
    // it all, as no later run uses this folder's name.
    ScheduleDeletionAtRestart(folder_path_, left, log);
  }
  *this = RollbackJournal();
  return error;
}

DWORD RollbackJournal::Rollback(const RollbackLog& log, std::wstring* failed_file) {
  if (!IsOpen()) return ERROR_INVALID_STATE;
  const JournalPlace place = {install_path_, install_folder_.Get(), rollback_folder_.Get()};
  const DWORD error = PutBack(place, records_, log, failed_file);
  if (error == ERROR_SUCCESS) {
    const DWORD removed = DeleteJournalAndFolder(&journal_, &rollback_folder_);
    if (removed != ERROR_SUCCESS) {
      Say(log, folder_path_ + L" not removed, " + FormatErrorDetail(removed) +
                   L"; a later start removes it");
    }
  }
  const std::vector<std::wstring> folders = records_.folders;
  *this = RollbackJournal();
  if (error == ERROR_SUCCESS) {
    RemoveCreatedFolders(folders, log);
    Say(log, L"finished");
  } else {
    Say(log, L"not finished, the journal stays for the next start");
  }
  return error;
}

// ---------------------------------------------------------------------------
// Recovery at start-up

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
  if (av::OpenFileInFolder(rollback.Get(), ROLLBACK_JOURNAL_NAME, GENERIC_READ | DELETE,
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
    const DWORD error = PutBack(place, records, log, failed_file);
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

DWORD RecoverInterruptedRun(const std::wstring& install_folder, const RollbackLog& log,
                            std::wstring* failed_file) {
  if (!IsLocalAbsolutePath(install_folder)) return ERROR_SUCCESS;
  const std::wstring install = WithoutTrailingSeparator(install_folder);
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  {
    const av::ScopedFindHandle search(
        ::FindFirstFileW((install + L'\\' + ROLLBACK_FOLDER_NAME + L'*').c_str(), &found));
    if (!search) return ERROR_SUCCESS;
    do {
      if (!IsRollbackFolderName(found.cFileName)) continue;
      // A link or junction is never followed, nor is anything but a folder
      // taken for ours; the open below checks the handle as well.
      if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
          FILE_ATTRIBUTE_DIRECTORY) {
        Say(log, install + L'\\' + found.cFileName + L" left alone: a link or not a folder");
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
      Say(log, install + L" left alone: " + FormatErrorDetail(error));
      return ERROR_SUCCESS;
    }
    for (const std::wstring& name : names) {
      const DWORD recovered =
          RecoverFolder(install, install_handle.Get(), name, log, &folders_to_remove, failed_file);
      if (recovered != ERROR_SUCCESS) return recovered;
    }
  }
  // With the install folder's handle closed, the folders the ended run
  // created can go where they are empty.
  RemoveCreatedFolders(folders_to_remove, log);
  return ERROR_SUCCESS;
}
