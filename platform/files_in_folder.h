// Files created, opened, renamed, linked and deleted relative to an open
// folder's handle rather than through a path that could be redirected, each
// checked through its own handle to be a plain file of that folder.
#pragma once

#include <windows.h>

#include <string>

#include "platform/scoped_handle.h"

namespace av {

// The sharing a handle opened for a rename, a look or a delete asks for: a
// rename needs DELETE access only; what others may do meanwhile does not
// matter to it, while their own sharing decides whether it can happen.
inline constexpr ULONG kAnySharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Deletes the file `name` inside the open `folder` when it is a plain file
// of the folder with one name (see OpenFileInFolder) and the folder's own
// path still leads to the folder (a system may delete by that path); a link or a second
// name of another file is left alone (ERROR_REPARSE_ATTRIBUTE_CONFLICT), and
// so is its target. ERROR_SUCCESS when it is gone or was never there.
DWORD DeleteFileInFolder(HANDLE folder, const std::wstring& name);

// Deletes every plain file inside `folder`, listing and deleting them
// through the handle. Folders and links inside are left alone. The first error, or
// ERROR_SUCCESS.
DWORD DeleteFilesInFolder(HANDLE folder);

// The same for a folder that this process created with an access list that
// admits only Administrators and SYSTEM and has held open since (see
// CreateHeldFolder): no unelevated program could have put a link into it,
// so its files are deleted without the checks, as quickly as the run's end
// needs.
DWORD DeleteFilesInOwnFolder(HANDLE folder);

// Marks the open, empty `folder` for deletion; it goes when the last handle
// to it is closed.
DWORD DeleteFolderOnClose(HANDLE folder);

// How OpenFileInFolder treats the name.
enum class FileDisposition {
  kCreateNew,     // FILE_CREATE: fails with ERROR_ALREADY_EXISTS when the name exists in any
                  // form, a link or a dangling link included; never goes through it
  kOpenExisting,  // FILE_OPEN: the existing file as it is, never truncated
};

// Creates or opens the file `name` (one path part: no separators, not "." or
// "..") relative to the open `folder`, with `access` (plus reading its
// attributes and synchronous use) and `sharing`, then checks through the
// handle that it is a plain file of the folder: no link or junction, exactly
// one name (a hard link is refused), and a final path equal to the folder's
// final path + "\" + name, letter case aside (a file link whose open gives
// its target is caught so). ERROR_REPARSE_ATTRIBUTE_CONFLICT on a
// mismatch, ERROR_INVALID_NAME for a name that is no single part.
DWORD OpenFileInFolder(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG sharing,
                       FileDisposition disposition, ScopedFileHandle* file);

// Opens the existing `name` in `folder` with `access` and `sharing` to rename
// or delete that name, never to write the file's bytes: checked as
// OpenFileInFolder checks, except that the file may have any number of
// further names (a name elsewhere on the volume, which anyone could once
// make, is no concern of a rename or a delete of this one).
DWORD OpenNameInFolder(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG sharing,
                       ScopedFileHandle* file);

// Opens the existing `name` in `folder` as OpenFileInFolder does, with
// `access` and any sharing, for a file that has exactly two names: `name`
// and `other_name` in `other_folder` (both checked as OpenFileInFolder
// checks its one name). ERROR_REPARSE_ATTRIBUTE_CONFLICT when the file has
// another number of names or its other name is not that one.
DWORD OpenFileWithSecondName(HANDLE folder, const std::wstring& name, ACCESS_MASK access,
                             HANDLE other_folder, const std::wstring& other_name,
                             ScopedFileHandle* file);

// Opens the file that `file` is open on once more with `access` and
// `sharing`, by the handle (ReOpenFile), never by a name: a file checked
// while open without write access is then written through the same file.
// ERROR_PROC_NOT_FOUND where the system lacks ReOpenFile (before Vista).
DWORD ReopenFile(HANDLE file, ACCESS_MASK access, ULONG sharing, ScopedFileHandle* reopened);

// Renames the open `file` (opened with DELETE access) to `name` inside the
// open `folder`, relative to the folder's handle; with `replace`, an existing
// entry of that name is replaced itself (a link is never followed). First
// checks that the folder's own path still leads to the folder (a system may
// rename by that path; ERROR_REPARSE_ATTRIBUTE_CONFLICT when it does not). Checks
// afterwards that the file's final path is the folder's final path + "\" +
// name and that the name opened again relative to the folder is the same
// file with that one name; when not (a rename whose root folder was taken
// by the path it was opened with), the misplaced file is deleted
// through its handle and the answer is ERROR_REPARSE_ATTRIBUTE_CONFLICT.
DWORD MoveFileIntoFolder(HANDLE file, HANDLE folder, const std::wstring& name, bool replace);

// The same for a name of a file that may have further names (a kept earlier
// file, a name someone made elsewhere): only the name is moved, the others
// stay as they are, and only that name is deleted where it landed elsewhere.
DWORD MoveNameIntoFolder(HANDLE file, HANDLE folder, const std::wstring& name, bool replace);

// Gives the open `file` (opened with FILE_WRITE_ATTRIBUTES access) the
// further name `name` inside the open `folder`, relative to the folder's
// handle: a hard link on the same volume, no byte copied, the file keeping
// the name it has. Never replaces an entry (ERROR_ALREADY_EXISTS). Checks
// first, as MoveFileIntoFolder does, that the folder's own path still leads
// to the folder, and afterwards that `name` opened again relative to the
// folder is `file` (ERROR_REPARSE_ATTRIBUTE_CONFLICT when not; a name that
// landed elsewhere is not found again to be removed). A file system without
// hard links answers with its own error (FAT: ERROR_INVALID_FUNCTION).
DWORD LinkFileIntoFolder(HANDLE file, HANDLE folder, const std::wstring& name);

}  // namespace av
