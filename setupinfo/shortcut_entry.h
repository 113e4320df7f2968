// One "shortcut" entry of the setup-information file: reading it from the
// document and deciding whether it belongs to this installer and which file
// it would write. Nothing here writes a file.
#pragma once

#include <string>

#include "setupinfo/vu_xml.h"

struct ShortcutEntry {
  std::wstring strId;
  std::wstring strLocation;
  std::wstring strIcon;
  std::wstring strTarget;
  std::wstring strCommand;
};

// Reads the five attributes of the wrapper's current element. False when any
// value does not fit the wrapper's buffer (that value is then empty).
bool ReadShortcutEntry(Vu_Xml* xml, ShortcutEntry* entry);

// True when the entry's command carries "-K" and "-X" (keys exactly so) with
// the values `key` and `extra`, letter case of the values ignored.
bool MatchesInstallerOptions(const ShortcutEntry& entry, const std::wstring& key, const std::wstring& extra);

// The shortcut file that a refresh of the entry writes, or empty when it
// leaves the entry alone: an unsafe "id" or "location", a path that does not
// fit SHORTCUT_PATH_CAPACITY, something other than a plain file in the way,
// or a shortcut that exists and was made for `engine_path` already. Why it
// is left alone goes to *skip_reason when given.
std::wstring ShortcutFileToRefresh(const ShortcutEntry& entry, const std::wstring& engine_path,
                                   std::wstring* skip_reason = nullptr);
