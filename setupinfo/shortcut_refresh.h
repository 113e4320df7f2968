// Re-creates the shortcut files that the per-user setup-information file
// lists for the installer's own "-K"/"-X" values.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "platform/product.h"
#include "setupinfo/shortcut_refresh_options.h"

// The most matching entries one refresh handles (each may cost a link
// written; a setup-information file holds a handful), and the most other
// entries that get a log line of their own. The rest are counted, and the
// log says how many were left.
inline constexpr unsigned SHORTCUT_ENTRIES_MAX = 256;
inline constexpr unsigned SHORTCUT_SKIPS_LOGGED_MAX = 256;

// When `options` ask for it ("-US" with "true" in any letter case), reads the
// setup-information file (at most SETUP_INFO_MAX_BYTES) and, for every entry
// whose command carries "-K" and "-X" with the installer's values (letter case
// ignored), creates its shortcut file again when it is missing or was made for
// another engine path. An entry is used only when its folder, opened and held
// by handle, really lies in the user's profile or the all-users Desktop or
// Start Menu and outside every Startup folder (see OpenShortcutFolder); the
// link is saved in the folder that `private_folder` makes when first needed
// (an administrators-only folder: ERROR_SUCCESS with its path and a trailing
// backslash, or the error) and moved into the held folder through its handle,
// replacing what has the name there. Where the process token is an elevated
// one linked to the user's unelevated token, an entry in the user's own places
// is judged against that token: the system's access check of the folder (the
// token only identifies the user, as the system gives it to a caller without
// the TCB privilege), or, where the token can be impersonated, the folder
// opened and the link written as that user. Entries in the all-users Desktop
// and Start Menu are judged and written with the installer's own rights. Never
// reports a failure. `program_files` is the Program Files folder (no trailing
// backslash), which holds the engine. COM must be initialised. Only the first
// SHORTCUT_ENTRIES_MAX matching entries are handled. `log`, when set, gets one
// line for a file that is not read, one per matching entry handled (created,
// or skipped or not created and why), one per other entry up to
// SHORTCUT_SKIPS_LOGGED_MAX, and one each for how many matching entries were
// left and how many others went unlogged.
void RefreshShortcuts(const std::wstring& program_files, const ShortcutRefreshOptions& options,
                      const std::function<DWORD(std::wstring*)>& private_folder,
                      const std::function<void(const std::wstring&)>& log = {});
