// Folders the installer works in.
#pragma once

#include <windows.h>

#include <string>

#include "platform/product.h"

// The Program Files folder for a 32-bit process, without trailing backslash;
// empty when the system cannot say. `owner` is the window for any UI.
std::wstring GetProgramFilesFolder(HWND owner);

// The user's low-integrity local application-data folder with a trailing
// backslash; created if missing. Empty when no source gives a folder.
std::wstring GetLocalLowFolder();

// Asks SHGetSpecialFolderPathW for `csidl` and puts the result, with a
// trailing backslash, into the LocalLow cache. Used by GetLocalLowFolder.
bool GetSpecialFolder(int csidl);

// The profile folder of the user the process runs as, as the system records
// it for the process token's user (GetUserProfileDirectoryW, which reads the
// machine's profile list), without trailing backslash. Never taken from the
// user's own shell-folder entries, which the user's programs can change.
// Empty when the system cannot say.
std::wstring GetUserProfileFolder();

// The install directory: the Program Files folder `program_files` (no
// trailing backslash) and INSTALL_SUB_PATH.
std::wstring GetInstallDirectory(const std::wstring& program_files);
