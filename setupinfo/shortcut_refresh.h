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
// letter case, reads the setup-information file (at most SETUP_INFO_MAX_BYTES)
// and, for every entry whose command carries "-K" and "-X" with the
// installer's values (letter case ignored), creates its shortcut file again
// when it is missing or was made for another engine path. An entry is used
// only when its folder, opened and held by handle, really lies in the user's
// profile or the all-users Desktop or Start Menu and outside every Startup
// folder (see OpenShortcutFolder); the link is saved in the folder that
// `private_folder` makes when first needed (an administrators-only folder,
// its path with a trailing backslash, or empty when none could be made) and
// moved into the held folder through its handle, replacing what has the name there. Where
// the process token is an elevated one linked to the user's unelevated
// token, the folder is opened and the link moved in as that user. Never
// reports a failure. `owner` is the window for any system UI. COM must be
// initialised. `log`, when set, gets one line for a file that is not read
// and one per entry: created, or skipped or not created and why.
void RefreshShortcuts(HWND owner, const std::wstring& command_line,
                      const std::function<std::wstring()>& private_folder,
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
