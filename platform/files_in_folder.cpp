#include "platform/files_in_folder.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/final_path.h"
#include "platform/native_file_calls.h"
#include "platform/system_library.h"

namespace av {
namespace {

// How many names a checked file may have: `kOne`, or `kAny` for a file
// whose name alone is renamed or deleted (its bytes never written), where
// further names elsewhere change nothing; 2 and more are exact counts.
constexpr DWORD kOne = 1;
constexpr DWORD kAny = 0;

// Checks that `file` is the plain file `name` directly inside `folder`, with
// `names` names in all (any number for kAny).
DWORD VerifyFileInFolder(HANDLE file, HANDLE folder, const std::wstring& name, DWORD names = kOne) {
  FileFacts facts;
  DWORD error = QueryFileFacts(file, &facts);
  if (error != ERROR_SUCCESS) return error;
  if ((facts.attributes & FILE_ATTRIBUTE_DIRECTORY) || facts.link || (names != kAny && facts.links != names)) {
    return ERROR_REPARSE_ATTRIBUTE_CONFLICT;
  }
  std::wstring folder_path, file_path;
  error = GetFinalPath(folder, &folder_path);
  if (error == ERROR_SUCCESS) error = GetFinalPath(file, &file_path);
  if (error != ERROR_SUCCESS) return error;
  if (folder_path.back() != L'\\') folder_path += L'\\';
  return SamePath(file_path, folder_path + name) ? ERROR_SUCCESS
                                                 : ERROR_REPARSE_ATTRIBUTE_CONFLICT;
}


// Checks that `name`, opened again relative to `folder`, is `file` itself.
// Windows takes a rename's root folder by its handle; a system that took it
// by the path it was opened with would, after the folder's parent was
// renamed, land the rename at that path, and this comparison with an open
// relative to the handle sees the difference. On Windows it costs one open.
// Called once the system has linked or renamed `file` to `name` in
// `folder`, which it does only within one volume, and `name` is opened as
// the folder's own entry: the file ids tell the two apart.
DWORD VerifySameFileInFolder(HANDLE file, HANDLE folder, const std::wstring& name) {
  ScopedFileHandle again;
  const DWORD error =
      OpenNative(folder, name, FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, kFileOpen,
                 kNonDirectoryFile | kOpenReparsePoint, nullptr, &again);
  if (error == ERROR_FILE_NOT_FOUND) return ERROR_REPARSE_ATTRIBUTE_CONFLICT;
  if (error != ERROR_SUCCESS) return error;
  return SameFileOnOneVolume(file, again.Get());
}

// Checks that the path `folder` was opened with (its final path, as the
// system recorded it) still leads to `folder` itself, for a system that
// renames and deletes by that recorded path rather than by the handle:
// where a parent was renamed and something else put in its place, the path
// leads elsewhere. Windows refuses to rename a parent while the folder is
// open, so there the check always passes.
DWORD VerifyFolderStillAtItsPath(HANDLE folder) {
  std::wstring path;
  DWORD error = GetFinalPath(folder, &path);
  if (error != ERROR_SUCCESS) return error;
  std::wstring native;
  error = ToNativePath(path, &native);
  if (error != ERROR_SUCCESS) return error;
  ScopedFileHandle again;
  error = OpenNative(nullptr, native, FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, kFileOpen,
                     kDirectoryFile, nullptr, &again);
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    return ERROR_REPARSE_ATTRIBUTE_CONFLICT;
  }
  if (error != ERROR_SUCCESS) return error;
  return SameFileAtPath(folder, again.Get(), path);
}

// Deletes `name` inside `folder`, a folder of our own.
DWORD DeleteOwnFile(HANDLE folder, const std::wstring& name) {
  ScopedFileHandle file;
  const DWORD error = OpenNative(folder, name, DELETE | SYNCHRONIZE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, kFileOpen,
                                 kNonDirectoryFile | kOpenReparsePoint, nullptr, &file);
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return ERROR_SUCCESS;
  if (error != ERROR_SUCCESS) return error;
  return DeleteFolderOnClose(file.Get());
}

// Deletes `name` inside `folder` when it is a plain file of the folder with
// one name, checked through the handle: a file link that opens as its
// target (as where the system does not honour the open of the reparse
// point itself) would otherwise have its target deleted.
DWORD DeletePlainFile(HANDLE folder, const std::wstring& name) {
  ScopedFileHandle file;
  DWORD error = OpenNative(folder, name, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, kFileOpen,
                           kNonDirectoryFile | kOpenReparsePoint, nullptr, &file);
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return ERROR_SUCCESS;
  if (error != ERROR_SUCCESS) return error;
  error = VerifyFileInFolder(file.Get(), folder, name);
  if (error != ERROR_SUCCESS) return error;
  return DeleteFolderOnClose(file.Get());
}

}  // namespace

DWORD DeleteFileInFolder(HANDLE folder, const std::wstring& name) {
  if (!IsSinglePathPart(name)) return ERROR_INVALID_NAME;
  const DWORD error = VerifyFolderStillAtItsPath(folder);
  return error == ERROR_SUCCESS ? DeletePlainFile(folder, name) : error;
}

namespace {

// Lists `folder` through its handle and deletes its plain files: each checked
// as DeletePlainFile checks, or, for a folder of our own, just deleted.
DWORD DeleteListedFiles(HANDLE folder, bool checked) {
  const NativeCalls& native = Native();
  if (native.queryDirectory == nullptr) return ERROR_PROC_NOT_FOUND;
  // Listed through the handle: opening the folder again by path would meet
  // the handle's own sharing terms, and a path could lead elsewhere.
  alignas(8) BYTE buffer[16384];
  DWORD first_error = checked ? VerifyFolderStillAtItsPath(folder) : ERROR_SUCCESS;
  if (first_error != ERROR_SUCCESS) return first_error;
  for (BOOLEAN restart = TRUE;; restart = FALSE) {
    IO_STATUS_BLOCK io = {};
    const NTSTATUS status =
        native.queryDirectory(folder, nullptr, nullptr, nullptr, &io, buffer, sizeof(buffer),
                              kFileDirectoryInformation, FALSE, nullptr, restart);
    if (status == kNoMoreFiles) break;
    if (status < 0) return ToError(status);
    for (const BYTE* at = buffer;;) {
      const auto* entry = reinterpret_cast<const DirectoryEntry*>(at);
      const std::wstring name(entry->FileName, entry->head.FileNameLength / sizeof(WCHAR));
      if (!(entry->head.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        const DWORD error = !IsSinglePathPart(name) ? ERROR_INVALID_NAME
                            : checked                ? DeletePlainFile(folder, name)
                                                     : DeleteOwnFile(folder, name);
        if (first_error == ERROR_SUCCESS) first_error = error;
      }
      if (entry->head.NextEntryOffset == 0) break;
      at += entry->head.NextEntryOffset;
    }
  }
  return first_error;
}

}  // namespace

DWORD DeleteFilesInFolder(HANDLE folder) { return DeleteListedFiles(folder, true); }

DWORD DeleteFilesInOwnFolder(HANDLE folder) { return DeleteListedFiles(folder, false); }

DWORD DeleteFolderOnClose(HANDLE folder) {
  const NativeCalls& native = Native();
  if (native.setInformation == nullptr) return ERROR_PROC_NOT_FOUND;
  IO_STATUS_BLOCK io = {};
  BOOLEAN remove = TRUE;
  const NTSTATUS status =
      native.setInformation(folder, &io, &remove, sizeof(remove), kFileDispositionInformation);
  return status < 0 ? ToError(status) : ERROR_SUCCESS;
}

DWORD OpenFileInFolder(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG sharing,
                       FileDisposition disposition, ScopedFileHandle* file) {
  if (!IsSinglePathPart(name)) return ERROR_INVALID_NAME;
  ScopedFileHandle opened;
  // FILE_CREATE never goes through an existing name, a dangling link
  // included; FILE_OPEN_REPARSE_POINT opens a Windows link itself, which the
  // check below then refuses.
  const bool create = disposition == FileDisposition::kCreateNew;
  // A file this call creates may be deleted again through its handle.
  DWORD error = OpenNative(folder, name, access | FILE_READ_ATTRIBUTES | SYNCHRONIZE | (create ? DELETE : 0),
                           sharing, create ? kFileCreate : kFileOpen, kNonDirectoryFile | kOpenReparsePoint,
                           nullptr, &opened);
  if (error != ERROR_SUCCESS) return error;
  error = VerifyFileInFolder(opened.Get(), folder, name);
  if (error != ERROR_SUCCESS) {
    // Where the name was resolved by the folder's path (not by its handle,
    // as Windows does) and that path was exchanged meanwhile, the new file
    // landed elsewhere: it is ours, and goes again when the handle closes.
    if (create) DeleteFolderOnClose(opened.Get());
    return error;
  }
  *file = std::move(opened);
  return ERROR_SUCCESS;
}

DWORD OpenNameInFolder(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG sharing,
                       ScopedFileHandle* file) {
  if (!IsSinglePathPart(name)) return ERROR_INVALID_NAME;
  ScopedFileHandle opened;
  DWORD error = OpenNative(folder, name, access | FILE_READ_ATTRIBUTES | SYNCHRONIZE, sharing, kFileOpen,
                           kNonDirectoryFile | kOpenReparsePoint, nullptr, &opened);
  if (error == ERROR_SUCCESS) error = VerifyFileInFolder(opened.Get(), folder, name, kAny);
  if (error != ERROR_SUCCESS) return error;
  *file = std::move(opened);
  return ERROR_SUCCESS;
}

DWORD OpenFileWithSecondName(HANDLE folder, const std::wstring& name, ACCESS_MASK access,
                             HANDLE other_folder, const std::wstring& other_name,
                             ScopedFileHandle* file) {
  if (!IsSinglePathPart(name) || !IsSinglePathPart(other_name)) return ERROR_INVALID_NAME;
  ScopedFileHandle opened, other;
  DWORD error = OpenNative(folder, name, access | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kAnySharing,
                           kFileOpen, kNonDirectoryFile | kOpenReparsePoint, nullptr, &opened);
  if (error == ERROR_SUCCESS) error = VerifyFileInFolder(opened.Get(), folder, name, 2);
  if (error != ERROR_SUCCESS) return error;
  error = OpenNative(other_folder, other_name, FILE_READ_ATTRIBUTES | SYNCHRONIZE, kAnySharing,
                     kFileOpen, kNonDirectoryFile | kOpenReparsePoint, nullptr, &other);
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    return ERROR_REPARSE_ATTRIBUTE_CONFLICT;
  }
  if (error == ERROR_SUCCESS) error = VerifyFileInFolder(other.Get(), other_folder, other_name, 2);
  if (error == ERROR_SUCCESS) error = SameFile(opened.Get(), other.Get());
  if (error != ERROR_SUCCESS) return error;
  *file = std::move(opened);
  return ERROR_SUCCESS;
}

DWORD ReopenFile(HANDLE file, ACCESS_MASK access, ULONG sharing, ScopedFileHandle* reopened) {
  using ReOpenFileFn = HANDLE(WINAPI*)(HANDLE, DWORD, DWORD, DWORD);
  const auto reopen = KernelFunction<ReOpenFileFn>("ReOpenFile");
  if (reopen == nullptr) return ERROR_PROC_NOT_FOUND;
  ScopedFileHandle opened(reopen(file, access, sharing, 0));
  if (!opened) return ::GetLastError();
  *reopened = std::move(opened);
  return ERROR_SUCCESS;
}

namespace {

// Renames `file` to `name` in `folder` (kFileRenameInformation) or gives it
// that further name (kFileLinkInformation), relative to the folder's handle.
DWORD SetNameInFolder(HANDLE file, HANDLE folder, const std::wstring& name, bool replace,
                      ULONG information_class) {
  const NativeCalls& native = Native();
  if (native.setInformation == nullptr) return ERROR_PROC_NOT_FOUND;
  const size_t bytes = name.size() * sizeof(WCHAR);
  std::vector<BYTE> buffer(offsetof(RenameInformation, FileName) + bytes + sizeof(WCHAR));
  auto* rename = reinterpret_cast<RenameInformation*>(buffer.data());
  rename->ReplaceIfExists = replace ? TRUE : FALSE;
  rename->RootDirectory = folder;
  rename->FileNameLength = static_cast<ULONG>(bytes);
  std::copy(name.begin(), name.end(), rename->FileName);
  IO_STATUS_BLOCK io = {};
  const NTSTATUS status = native.setInformation(file, &io, rename,
                                                static_cast<ULONG>(buffer.size()), information_class);
  return status < 0 ? ToError(status) : ERROR_SUCCESS;
}

}  // namespace

DWORD LinkFileIntoFolder(HANDLE file, HANDLE folder, const std::wstring& name) {
  if (!IsSinglePathPart(name)) return ERROR_INVALID_NAME;
  DWORD error = VerifyFolderStillAtItsPath(folder);
  if (error == ERROR_SUCCESS) error = SetNameInFolder(file, folder, name, false, kFileLinkInformation);
  if (error != ERROR_SUCCESS) return error;
  return VerifySameFileInFolder(file, folder, name);
}

namespace {

// MoveFileIntoFolder, for a file with `names` names afterwards (kAny: any).
DWORD MoveIntoFolder(HANDLE file, HANDLE folder, const std::wstring& name, bool replace, DWORD names) {
  if (!IsSinglePathPart(name)) return ERROR_INVALID_NAME;
  DWORD error = VerifyFolderStillAtItsPath(folder);
  if (error == ERROR_SUCCESS) error = SetNameInFolder(file, folder, name, replace, kFileRenameInformation);
  if (error != ERROR_SUCCESS) return error;
  error = VerifyFileInFolder(file, folder, name, names);
  if (error == ERROR_SUCCESS) error = VerifySameFileInFolder(file, folder, name);
  // Moved somewhere else: that name is ours, and it goes.
  if (error != ERROR_SUCCESS) DeleteFolderOnClose(file);
  return error;
}

}  // namespace

DWORD MoveFileIntoFolder(HANDLE file, HANDLE folder, const std::wstring& name, bool replace) {
  return MoveIntoFolder(file, folder, name, replace, kOne);
}

DWORD MoveNameIntoFolder(HANDLE file, HANDLE folder, const std::wstring& name, bool replace) {
  return MoveIntoFolder(file, folder, name, replace, kAny);
}

}  // namespace av
