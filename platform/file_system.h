// File-system helpers: path tests, directory trees and the user's temporary
// folder.
#pragma once

#include <windows.h>

#include <string>

// True when `path` names an existing file or directory. One trailing
// backslash and a leading "file://" (any letter case) are ignored.
bool PathExists(const wchar_t* path);
inline bool PathExists(const std::wstring& path) { return PathExists(path.c_str()); }

// True only for a local absolute path, "X:\..." with a drive letter; false
// for relative and drive-relative paths, UNC paths and the "\\.\" and
// "\\?\" device forms.
bool IsLocalAbsolutePath(const std::wstring& path);

// Creates `path` with every missing parent. True when it exists afterwards or
// when the system has no SHCreateDirectoryExW (nothing is created then).
bool CreateDirectoryTree(const std::wstring& path);

// The user's temporary folder with exactly one trailing backslash, or empty
// when the system cannot say or ReadTempFolder refuses it. Cached once it
// succeeded.
std::wstring GetTempFolder();

// The user's temporary folder, read afresh, with exactly one trailing
// backslash in `folder` whatever its length: ERROR_SUCCESS,
// ERROR_FILENAME_EXCED_RANGE when it is MAX_PATH characters or longer (the
// folder still given, to be named), or the system's error.
DWORD ReadTempFolder(std::wstring* folder);

// Clears the read-only attribute of the file at `path`, if it has one, so
// that it can be replaced or deleted; a folder or a link is left as it is.
void ClearReadOnly(const std::wstring& path);
