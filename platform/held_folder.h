// Folders held open while they are used: created with their access list
// and opened in one step, so that they can be neither renamed away nor
// replaced. The pieces callers use with them are included here: checked
// opens of existing folders, files relative to a folder's handle, final
// paths and security reads.
#pragma once

#include <windows.h>

#include <string>

#include "platform/file_security.h"
#include "platform/files_in_folder.h"
#include "platform/final_path.h"
#include "platform/scoped_handle.h"
#include "platform/verified_folder.h"

namespace av {

// Creates the new folder `path` (absolute) with `descriptor` and opens it in
// the same step. The handle shares reading and writing but not deletion, so
// while it is open the folder can be neither renamed nor replaced.
// ERROR_ALREADY_EXISTS when the name is taken; ERROR_BAD_PATHNAME when
// `path` is not absolute.
DWORD CreateHeldFolder(const std::wstring& path, PSECURITY_DESCRIPTOR descriptor,
                       ScopedFileHandle* folder);

// The same for the new folder `name` (one path part) inside the open
// `parent`, created relative to the parent's handle.
DWORD CreateHeldFolderIn(HANDLE parent, const std::wstring& name, PSECURITY_DESCRIPTOR descriptor,
                         ScopedFileHandle* folder);

}  // namespace av
