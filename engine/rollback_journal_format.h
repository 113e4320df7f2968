// The rollback journal on disk: its records and lines, what a record may
// name, and the rollback folders' names. Shared by the journal's recording,
// its undo and the recovery at start; not for use outside the engine.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/rollback_journal.h"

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
