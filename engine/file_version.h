// File versions and the install decisions built on them.
#pragma once

#include <string>

// GetFileVersionText status: done (the text may be empty: file missing or
// without version resource), could not try, or 0x80070000 | system error.
inline constexpr int FILE_VERSION_DONE = 0;
inline constexpr int FILE_VERSION_NOT_TRIED = 1;

// Reads "%d,%d,%d,%d" from the fixed file version of folder\name.
int GetFileVersionText(const std::wstring& folder, const std::wstring& name, std::wstring* text);

// 1 when `a` is the higher version, -1 when `b` is, 0 when equal. Components
// are separated by "." or "," and compared as integers from the left.
int CompareVersionText(const std::wstring& a, const std::wstring& b);

// 1 when the new file's version is higher than the installed one's (or the
// installed file has none); 0 to keep the installed file.
int IsNewerVersion(const std::wstring& new_folder, const std::wstring& new_name,
                   const std::wstring& installed_folder, const std::wstring& installed_name);

// 1 when the new file's last-write time is later in whole seconds, or the
// installed file's time cannot be read; 0 to keep the installed file.
int IsNewerFileTime(const std::wstring& new_path, const std::wstring& installed_path);
