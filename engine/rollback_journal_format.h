// The rollback journal on disk: its folders' and file's names, its records
// and lines, what a record may name, and the types that hold what a journal
// says. Shared by the journal's recording, its undo and the recovery at
// start.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The folders inside the install folder that hold a run's journal and kept
// files, with the private folders' access list (Administrators and SYSTEM):
// "AvRollback.<n>", where <n> is the time of the run's Open in 100 ns units
// (counted on where that name is taken), so that no run ever uses the
// folder name of an earlier one: a folder left with files that could not be
// deleted is scheduled for deletion at the next restart by its names, which
// must never meet a later run's files. "AvRollback" itself (the name the
// first format used) and any "AvRollback.<digits>" are looked at by
// RecoverInterruptedRun.
inline constexpr wchar_t ROLLBACK_FOLDER_NAME[] = L"AvRollback";
// The journal file inside that folder; kept files lie beside it under their
// own names.
inline constexpr wchar_t ROLLBACK_JOURNAL_NAME[] = L"journal";
// The journal's first line, UTF-8, followed by a line feed. Each record that
// follows is one line of a tag, a tab and a value, of one of the kinds of
// rollback::RecordKinds (engine/rollback_record_kinds.h); "complete", alone
// on the last line, says that the run completed and the product was recorded.
inline constexpr char ROLLBACK_JOURNAL_HEADER[] = "ARVENTIUM rollback journal 2";
// The first format's line: the same records, a kept file always moved into
// the folder. Still read; installers that know only it leave the second
// format alone.
inline constexpr char ROLLBACK_JOURNAL_HEADER_1[] = "ARVENTIUM rollback journal 1";
// A journal longer than this, or with a longer line, is not one of ours.
inline constexpr DWORD ROLLBACK_JOURNAL_MAX_BYTES = 64 * 1024;
inline constexpr DWORD ROLLBACK_JOURNAL_MAX_LINE = 4096;
// Plug-in keys are recorded only at or below this key of HKEY_LOCAL_MACHINE.
inline constexpr wchar_t ROLLBACK_PLUGIN_KEY_ROOT[] = L"SOFTWARE\\MozillaPlugins";

// What a journal holds, one list per record kind, each in the order of its
// records.
struct RollbackRecords {
  std::vector<std::wstring> folders;      // outermost first
  std::vector<std::wstring> kept;
  std::vector<std::wstring> fresh;        // "new"
  std::vector<std::wstring> registered;
  std::vector<std::wstring> plugin_keys;
  bool complete = false;
};

// Receives one line per thing done or put back, without a line end.
using RollbackLog = std::function<void(const std::wstring&)>;

namespace rollback {

inline constexpr char kFolderTag[] = "folder";
inline constexpr char kKeptTag[] = "kept";
inline constexpr char kNewTag[] = "new";
inline constexpr char kRegisteredTag[] = "registered";
inline constexpr char kPluginKeyTag[] = "pluginkey";
inline constexpr char kCompleteTag[] = "complete";

// The further name in the rollback folder of a kept file whose target was
// renamed aside (RollbackJournal::SetTargetAside): "<name>.avold".
std::wstring SetAsideName(const std::wstring& name);

// "<name>.avnew": a new target set aside by a rollback.
std::wstring SetAsideNewName(const std::wstring& name);

// Passes `text` to `log` (when set) as one "rollback: " line.
void Say(const RollbackLog& log, const std::wstring& text);

bool Contains(const std::vector<std::wstring>& list, const std::wstring& item);

// Whether `name` is a file name of the install file table.
bool IsTableName(const std::wstring& name);

// `path` without its trailing backslashes, unless it is a drive's root.
std::wstring WithoutTrailingSeparator(std::wstring path);

// The install folder itself or one of its parents, never a drive's root:
// the only folders a journal may have this process remove.
bool IsInstallFolderOrParent(const std::wstring& folder, const std::wstring& install);

// A key at or below ROLLBACK_PLUGIN_KEY_ROOT, without empty parts.
bool IsPluginKey(const std::wstring& key);

// Parses a whole journal of either format into `records`; false when it is
// not one of ours (see RecoverInterruptedRun).
bool ParseJournal(std::string_view text, const std::wstring& install, RollbackRecords* records);

// One record's line: `tag`, a tab, `value` in UTF-8 and a line feed.
std::string RecordLine(const char* tag, const std::wstring& value);

// Writes all of `bytes` to `file` and flushes it to disk.
DWORD WriteAll(HANDLE file, const std::string& bytes);

// Reads the whole journal `file`; ERROR_INVALID_DATA when it is longer than
// a journal may be.
DWORD ReadJournal(HANDLE file, std::string* text);

// "AvRollback.<n>": <n> is `stamp` (the time of Open in 100 ns units)
// counted on by `attempt`.
std::wstring RollbackFolderName(ULONGLONG stamp, int attempt);

// "AvRollback" (the first format's) or "AvRollback.<digits>" (Open's).
bool IsRollbackFolderName(const std::wstring& name);

}  // namespace rollback
