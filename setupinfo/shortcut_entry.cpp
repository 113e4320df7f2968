#include "setupinfo/shortcut_entry.h"

#include <cwchar>

#include "setupinfo/shortcut_entry_check.h"
#include "setupinfo/shortcut_refresh.h"
#include "platform/command_line.h"

bool ReadShortcutEntry(Vu_Xml* xml, ShortcutEntry* entry) {
  bool fits[5];
  entry->strId = xml->GetAttribute(L"id", &fits[0]);
  entry->strLocation = xml->GetAttribute(L"location", &fits[1]);
  entry->strIcon = xml->GetAttribute(L"icon", &fits[2]);
  entry->strTarget = xml->GetAttribute(L"target", &fits[3]);
  entry->strCommand = xml->GetAttribute(L"command", &fits[4]);
  for (const bool fit : fits) {
    if (!fit) return false;
  }
  return true;
}

bool MatchesInstallerOptions(const ShortcutEntry& entry, const std::wstring& key, const std::wstring& extra) {
  OptionMap options;
  ParseCommandLine(&options, std::wstring(ENGINE_FILE_NAME) + L" " + entry.strCommand);
  const auto entry_key = options.find(L"-K");
  const auto entry_extra = options.find(L"-X");
  return entry_key != options.end() && entry_extra != options.end() && EqualsNoCase(key, entry_key->second) &&
         EqualsNoCase(extra, entry_extra->second);
}

std::wstring ShortcutFileToRefresh(const ShortcutEntry& entry, const std::wstring& engine_path,
                                   std::wstring* skip_reason) {
  std::wstring unused;
  std::wstring& reason = skip_reason != nullptr ? *skip_reason : unused;
  if (!IsPlainFileName(entry.strId)) {
    reason = L"the id is no plain file name";
    return std::wstring();
  }
  if (!IsShortcutFolder(entry.strLocation)) {
    reason = L"the location is no folder for shortcuts";
    return std::wstring();
  }
  if (!IsIconLocation(entry.strIcon)) {
    reason = L"the icon is not on a local absolute path";
    return std::wstring();
  }
  const std::wstring shortcut_file = entry.strLocation + L'\\' + entry.strId + L".lnk";
  if (shortcut_file.size() >= SHORTCUT_PATH_CAPACITY) {
    reason = L"the path is too long";
    return std::wstring();
  }
  if (!IsReplaceableFile(shortcut_file)) {
    reason = L"something other than a plain file is in the way";
    return std::wstring();
  }
  if (ShortcutFileExists(shortcut_file) && EqualsNoCase(engine_path, entry.strTarget)) {
    reason = L"it exists and names the installed engine";
    return std::wstring();
  }
  return shortcut_file;
}
