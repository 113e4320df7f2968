// Building the shell link of a shortcut: its bytes in memory, or a file
// saved by the shell's link object.
#pragma once

#include <windows.h>

#include <string>

#include "setupinfo/shortcut_entry.h"

// The bytes of the entry's link to `engine_path`, as its file holds them,
// saved by the link object into memory; the HRESULT of the first step that
// failed. COM must be initialised.
HRESULT SaveShortcutBytes(const ShortcutEntry& entry, const std::wstring& engine_path, std::string* bytes);

// Saves a shell link at `shortcut_file` to the full path of `target`, with
// `arguments`, `working_directory`, icon `icon` at index 0 and `description`,
// overwriting any file there. Returns the HRESULT of the first step that
// failed, else that of the save.
HRESULT CreateShortcut(const std::wstring& working_directory, const std::wstring& icon,
                       const std::wstring& target, const std::wstring& shortcut_file,
                       const std::wstring& arguments, const std::wstring& description);
