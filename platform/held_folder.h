// Folders held open while they are used, and files removed through the
// folder's handle rather than through a path that could be redirected.
#pragma once

#include <windows.h>

#include <string>

#include "platform/scoped_handle.h"

namespace av {

// Creates the new folder `path` (absolute) with `descriptor` and opens it in
// the same step. The handle shares reading and writing but not deletion, so
// while it is open the folder can be neither renamed nor replaced.
// ERROR_ALREADY_EXISTS when the name is taken; ERROR_BAD_PATHNAME when
// `path` is not absolute.
DWORD CreateHeldFolder(const std::wstring& path, PSECURITY_DESCRIPTOR descriptor,
                       ScopedFileHandle* folder);

// Opens the existing folder `path` for removal on the same terms.
// ERROR_SHARING_VIOLATION when another process holds it open the same way;
// ERROR_REPARSE_TAG_INVALID when `path` is a link or junction, which is
// never followed.
DWORD OpenHeldFolder(const std::wstring& path, ScopedFileHandle* folder);

// Deletes the file `name` inside the open `folder`. A link is deleted
// itself, never its target. ERROR_SUCCESS when it is gone or was never there.
DWORD DeleteFileInFolder(HANDLE folder, const std::wstring& name);

// Deletes every plain file inside `folder`, listing and deleting them
// through the handle. Folders inside are left alone. The first error, or
// ERROR_SUCCESS.
DWORD DeleteFilesInFolder(HANDLE folder);

// Marks the open, empty `folder` for deletion; it goes when the last handle
// to it is closed.
DWORD DeleteFolderOnClose(HANDLE folder);

}  // namespace av
