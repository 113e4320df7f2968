// Folders held open while they are used, and files created, opened, moved
// and removed through the folder's handle rather than through a path that
// could be redirected.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/scoped_handle.h"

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

// Opens the existing folder `path` for removal on the same terms, checked as
// OpenVerifiedFolder checks (ERROR_REPARSE_ATTRIBUTE_CONFLICT when it is a
// link or junction, or leads elsewhere: it is never followed).
// ERROR_SHARING_VIOLATION when another process holds it open the same way.
DWORD OpenHeldFolder(const std::wstring& path, ScopedFileHandle* folder);

// Deletes the file `name` inside the open `folder` when it is a plain file
// of the folder with one name (see OpenFileInFolder) and the folder's own
// path still leads to the folder (Wine deletes by path); a link or a second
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

// Whether two paths are the same, letter case aside, compared by code unit
// as the file system does (a linguistic comparison would pass over
// characters that it ignores).
bool SamePath(const std::wstring& a, const std::wstring& b);

// ERROR_SUCCESS when both handles are open on the same file (volume and file
// id), ERROR_REPARSE_ATTRIBUTE_CONFLICT when not, or the error.
DWORD SameFile(HANDLE one, HANDLE other);

// The security descriptor parts `what` of the open `file`, read through the
// handle (which needs READ_CONTROL; OpenVerifiedFolder's has it).
DWORD ReadSecurity(HANDLE file, SECURITY_INFORMATION what, std::vector<BYTE>* descriptor);

// Where the open `file` really is: its final path (GetFinalPathNameByHandleW,
// drive letter form, any length) without the "\\?\" prefix ("\\?\UNC\x"
// becomes "\\x"). On systems without that call (before Vista), the object's
// name mapped back to its drive letter. ERROR_SUCCESS or the error.
DWORD GetFinalPath(HANDLE file, std::wstring* path);

// The same from the object's name ("\\Device\\HarddiskVolume1\\x" mapped back
// to its drive letter by QueryDosDeviceW), the form GetFinalPath takes where
// the system lacks GetFinalPathNameByHandleW.
DWORD GetFinalPathFromObjectName(HANDLE file, std::wstring* path);

// Opens the existing folder `path` (local absolute; 8.3 names allowed) for
// listing and for creating files relative to it, shared for reading and
// writing but never for deletion, and checks through the handle that it is
// the folder the path names: a folder, no link or junction on the handle nor
// on any part of the path (as its parent's listing shows it, which is what
// Wine shows of a folder link), and a final path equal to the long form of `path`, letter
// case aside. A link is a reparse point whose tag is a name surrogate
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
// final path + "\" + name, letter case aside (under Wine a file link opens
// its target, which this catches). ERROR_REPARSE_ATTRIBUTE_CONFLICT on a
// mismatch, ERROR_INVALID_NAME for a name that is no single part.
DWORD OpenFileInFolder(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG sharing,
                       FileDisposition disposition, ScopedFileHandle* file);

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
// checks that the folder's own path still leads to the folder (Wine renames
// by that path; ERROR_REPARSE_ATTRIBUTE_CONFLICT when it does not). Checks
// afterwards that the file's final path is the folder's final path + "\" +
// name and that the name opened again relative to the folder is the same
// file; when not (under Wine, a rename's root folder is taken by the path it
// was opened with), the misplaced file is deleted through its handle and the
// answer is ERROR_REPARSE_ATTRIBUTE_CONFLICT.
DWORD MoveFileIntoFolder(HANDLE file, HANDLE folder, const std::wstring& name, bool replace);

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
