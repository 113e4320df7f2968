// Existing folders opened and checked through the handle to be the folder
// their path names: no link or junction on the way, the handle's final path,
// and a walk from the drive's root through handles.
#pragma once

#include <windows.h>

#include <string>

#include "platform/scoped_handle.h"

namespace av {

// Opens the existing folder `path` for removal on the same terms, checked as
// OpenVerifiedFolder checks (ERROR_REPARSE_ATTRIBUTE_CONFLICT when it is a
// link or junction, or leads elsewhere: it is never followed).
// ERROR_SHARING_VIOLATION when another process holds it open the same way.
DWORD OpenHeldFolder(const std::wstring& path, ScopedFileHandle* folder);

// Opens the existing folder `path` (local absolute; 8.3 names allowed) for
// listing and for creating files relative to it, shared for reading and
// writing but never for deletion, and checks through the handle that it is
// the folder the path names: a folder, no link or junction on the handle nor
// on any part of the path (as its parent's listing shows it, also where a
// handle opened through a folder link shows none), and a final path equal to
// the long form of `path`, letter case aside. A link is a reparse point whose tag is a name surrogate
// (junction, mount point, symbolic link) or cannot be read; other reparse
// points (a cloud folder's placeholders) are no link, and the final path
// still has to match. ERROR_REPARSE_ATTRIBUTE_CONFLICT when it leads elsewhere,
// ERROR_DIRECTORY when it is no folder, ERROR_BAD_PATHNAME when `path` is
// not local absolute. `final_path`, when given, receives the folder's final
// path (no trailing backslash unless it is a drive's root).
DWORD OpenVerifiedFolder(const std::wstring& path, ScopedFileHandle* folder,
                         std::wstring* final_path = nullptr);

// A short form of `path` (local absolute), the path of the open `folder`,
// for a program that takes no path beyond MAX_PATH: its parent folders in
// their 8.3 form (each part that has a short name written as that name;
// parts on a volume that keeps no short names stay long), then the folder's
// own name. Checked by opening it: ERROR_REPARSE_ATTRIBUTE_CONFLICT when it
// does not lead to `folder` itself. No trailing backslash.
DWORD GetShortFolderPath(HANDLE folder, const std::wstring& path, std::wstring* short_path);

}  // namespace av
