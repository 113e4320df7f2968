// Re-creates the shortcut files that the per-user setup-information file
// lists for the installer's own "-K"/"-X" values.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "platform/product.h"

// Buffer of a shortcut file path and of the engine path, terminator included.
inline constexpr size_t SHORTCUT_PATH_CAPACITY = 260;

// When `command_line` (program path included) holds "-US" with "true" in any
// letter case, reads the setup-information file and, for every entry whose
// command carries "-K" and "-X" with the installer's values (letter case
// ignored), creates its shortcut file again when it is missing or was made
// for another engine path. Entries with an unsafe "id" or "location", or with
// a value or path that does not fit its buffer, are skipped. Never reports a
// failure. `owner` is the window for any system UI. COM must be initialised.
// `log`, when set, gets one line per matching entry: created, or skipped and why.
void RefreshShortcuts(HWND owner, const std::wstring& command_line,
                      const std::function<void(const std::wstring&)>& log = {});

// True when the shortcut file at `path` (".lnk" appended unless it ends so,
// any letter case) can be opened for reading without sharing.
bool ShortcutFileExists(const std::wstring& path);

// Saves a shell link at `shortcut_file` to the full path of `target`, with
// `arguments`, `working_directory`, icon `icon` at index 0 and `description`,
// overwriting any file there. Returns the HRESULT of the first step that
// failed, else that of the save.
HRESULT CreateShortcut(const std::wstring& working_directory, const std::wstring& icon,
                       const std::wstring& target, const std::wstring& shortcut_file,
                       const std::wstring& arguments, const std::wstring& description);
