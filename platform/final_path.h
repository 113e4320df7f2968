// Where an open file really is, and comparisons of paths and files as the
// file system makes them.
#pragma once

#include <windows.h>

#include <string>

namespace av {

// Whether two paths are the same, letter case aside, compared by code unit
// as the file system does (a linguistic comparison would pass over
// characters that it ignores).
bool SamePath(const std::wstring& a, const std::wstring& b);

// ERROR_SUCCESS when both handles are open on the same file (volume and file
// id), ERROR_REPARSE_ATTRIBUTE_CONFLICT when not, or the error.
DWORD SameFile(HANDLE one, HANDLE other);

// The same for two handles that the caller knows to be on one volume (an
// entry opened through its folder's handle, and a file the system has just
// named in that folder, which it does only within a volume): the file ids
// alone, without asking the volume for its serial number, a far dearer
// question than the file's own on some systems.
DWORD SameFileOnOneVolume(HANDLE one, HANDLE other);

// The same for two handles of which `one` is known to be at the final path
// `path`: `other` is the same file when its final path is `path` too (a
// path leads to one volume at a time) and the file ids are equal. No
// question to the volume is asked.
DWORD SameFileAtPath(HANDLE one, HANDLE other, const std::wstring& path);

// Where the open `file` really is: its final path (GetFinalPathNameByHandleW,
// drive letter form, any length) without the "\\?\" prefix ("\\?\UNC\x"
// becomes "\\x"). On systems without that call (before Vista), the object's
// name mapped back to its drive letter. ERROR_SUCCESS or the error.
DWORD GetFinalPath(HANDLE file, std::wstring* path);

// The same from the object's name ("\\Device\\HarddiskVolume1\\x" mapped back
// to its drive letter by QueryDosDeviceW), the form GetFinalPath takes where
// the system lacks GetFinalPathNameByHandleW.
DWORD GetFinalPathFromObjectName(HANDLE file, std::wstring* path);

}  // namespace av
