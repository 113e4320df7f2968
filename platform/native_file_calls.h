// The native calls behind held folders and the files relative to them
// (ntdll's, and kernel32's that older systems lack), with the constants and
// layouts they take, and the link and name checks the pieces share. Internal
// to platform/: callers use held_folder.h and its pieces.
#pragma once

#include <windows.h>

#include <cstddef>
#include <winternl.h>

#include <string>

#include "platform/scoped_handle.h"

namespace av {

using NtCreateFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES,
                                        PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG, ULONG, ULONG,
                                        ULONG, PVOID, ULONG);
using NtSetInformationFileFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
using NtQueryDirectoryFileFn = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK,
                                                PVOID, ULONG, ULONG, BOOLEAN, PUNICODE_STRING,
                                                BOOLEAN);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(NTSTATUS);
using NtQueryObjectFn = NTSTATUS(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
using NtQueryInformationFileFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
using GetFinalPathNameByHandleFn = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
using GetFileInformationByHandleExFn = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID,
                                                     DWORD);

// The native calls that create, open, list, rename and delete relative to a
// folder handle, and the handle queries that say where a file really is.
struct NativeCalls {
  NtCreateFileFn create = nullptr;
  NtSetInformationFileFn setInformation = nullptr;
  NtQueryDirectoryFileFn queryDirectory = nullptr;
  RtlNtStatusToDosErrorFn toDosError = nullptr;
  NtQueryObjectFn queryObject = nullptr;
  NtQueryInformationFileFn queryInformation = nullptr;
  // kernel32's, from Vista on; like ntdll, kernel32 is mapped before the
  // first line runs.
  GetFinalPathNameByHandleFn finalPathName = nullptr;
  GetFileInformationByHandleExFn fileInformationEx = nullptr;
};

// The calls, looked up once. ntdll is mapped into every process before its
// first line runs, so taking it from the loaded modules loads nothing from
// disk. A call the system lacks is null.
const NativeCalls& Native();

inline constexpr ULONG kFileCreate = 2;                     // FILE_CREATE
inline constexpr ULONG kFileOpen = 1;                       // FILE_OPEN
inline constexpr ULONG kDirectoryFile = 0x00000001;         // FILE_DIRECTORY_FILE
inline constexpr ULONG kNonDirectoryFile = 0x00000040;      // FILE_NON_DIRECTORY_FILE
inline constexpr ULONG kSynchronousIo = 0x00000020;         // FILE_SYNCHRONOUS_IO_NONALERT
inline constexpr ULONG kOpenReparsePoint = 0x00200000;      // FILE_OPEN_REPARSE_POINT
inline constexpr ULONG kFileDirectoryInformation = 1;       // FILE_INFORMATION_CLASS values
inline constexpr ULONG kFileIdBothDirectoryInformation = 37;
inline constexpr ULONG kFileDispositionInformation = 13;
inline constexpr ULONG kFileRenameInformation = 10;
inline constexpr ULONG kFileLinkInformation = 11;
inline constexpr ULONG kObjectNameInformation = 1;          // OBJECT_INFORMATION_CLASS value
inline constexpr NTSTATUS kNoMoreFiles = static_cast<NTSTATUS>(0x80000006);  // STATUS_NO_MORE_FILES

// The fields that every directory listing's entry starts with.
struct DirectoryEntryHead {
  ULONG NextEntryOffset;
  ULONG FileIndex;
  LARGE_INTEGER CreationTime;
  LARGE_INTEGER LastAccessTime;
  LARGE_INTEGER LastWriteTime;
  LARGE_INTEGER ChangeTime;
  LARGE_INTEGER EndOfFile;
  LARGE_INTEGER AllocationSize;
  ULONG FileAttributes;
  ULONG FileNameLength;  // in bytes
};

// One entry of a FileDirectoryInformation listing.
struct DirectoryEntry {
  DirectoryEntryHead head;
  WCHAR FileName[1];
};

// One entry of a FileIdBothDirectoryInformation listing (EaSize holds the
// reparse tag of an entry that is a reparse point).
struct DirectoryIdEntry {
  DirectoryEntryHead head;
  ULONG EaSize;
  CCHAR ShortNameLength;
  WCHAR ShortName[12];
  LARGE_INTEGER FileId;
  WCHAR FileName[1];
};
static_assert(offsetof(DirectoryEntry, FileName) == 64 && offsetof(DirectoryIdEntry, FileId) == 96 &&
                  offsetof(DirectoryIdEntry, FileName) == 104,
              "the listings' layouts as the system writes them");

// FILE_RENAME_INFORMATION (and FILE_LINK_INFORMATION, laid out alike),
// followed by the new name.
struct RenameInformation {
  BOOLEAN ReplaceIfExists;
  HANDLE RootDirectory;
  ULONG FileNameLength;  // in bytes
  WCHAR FileName[1];
};

// How a held folder is opened: shared with readers and writers, never with
// a rename or delete, and with DELETE so that its holder can remove it.
inline constexpr ULONG kHeldSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
inline constexpr ACCESS_MASK kHeldAccess = DELETE | FILE_LIST_DIRECTORY | FILE_TRAVERSE |
                                           FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// The Win32 error for a native status.
DWORD ToError(NTSTATUS status);

// "\??\X:\..." for a local absolute path.
DWORD ToNativePath(const std::wstring& path, std::wstring* native);

// NtCreateFile on `name`, relative to `root` when it is given.
DWORD OpenNative(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG sharing,
                 ULONG disposition, ULONG options, PSECURITY_DESCRIPTOR descriptor,
                 ScopedFileHandle* opened);

// True for the reparse tag of a link (a name surrogate: junctions, mount
// points, symbolic links) and for an unknown tag (0). Other reparse points,
// such as a synchronised cloud folder's placeholders, lead nowhere else.
bool IsLinkTag(DWORD tag);

// True when the open file or folder with `attributes` is a link.
bool HandleIsLink(HANDLE file, DWORD attributes);

// What the checks of names and links read of an open file or folder.
struct FileFacts {
  DWORD attributes = 0;
  DWORD links = 0;     // its number of names
  ULONGLONG id = 0;    // its file id on its volume
  bool link = false;   // a link, as HandleIsLink judges it
};

// The facts of `file`, from the file's own records (its attributes and
// reparse tag, its standard and internal information); where the file
// system answers none of these, from GetFileInformationByHandle. The volume
// is not asked: SameFile compares volumes. ERROR_SUCCESS or the error.
DWORD QueryFileFacts(HANDLE file, FileFacts* facts);

// True for one part of a path: not empty, no separator, wildcard or control
// character, not "." or "..", no trailing dot or blank.
bool IsSinglePathPart(const std::wstring& name);

}  // namespace av
