#include "platform/held_folder.h"

#include <winternl.h>

#include "platform/file_system.h"

namespace av {
namespace {

// The native calls that create or open a file relative to a folder handle.
// ntdll is mapped into every process before its first line runs, so taking
// it from the loaded modules loads nothing from disk.
using NtCreateFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES,
                                        PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG, ULONG, ULONG,
                                        ULONG, PVOID, ULONG);
using NtSetInformationFileFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
using NtQueryDirectoryFileFn = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK,
                                                PVOID, ULONG, ULONG, BOOLEAN, PUNICODE_STRING,
                                                BOOLEAN);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(NTSTATUS);

struct NativeCalls {
  NtCreateFileFn create = nullptr;
  NtSetInformationFileFn setInformation = nullptr;
  NtQueryDirectoryFileFn queryDirectory = nullptr;
  RtlNtStatusToDosErrorFn toDosError = nullptr;
};

const NativeCalls& Native() {
  static const NativeCalls calls = [] {
    NativeCalls found;
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return found;
    found.create = reinterpret_cast<NtCreateFileFn>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtCreateFile")));
    found.setInformation = reinterpret_cast<NtSetInformationFileFn>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtSetInformationFile")));
    found.queryDirectory = reinterpret_cast<NtQueryDirectoryFileFn>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQueryDirectoryFile")));
    found.toDosError = reinterpret_cast<RtlNtStatusToDosErrorFn>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlNtStatusToDosError")));
    return found;
  }();
  return calls;
}

constexpr ULONG kFileCreate = 2;                     // FILE_CREATE
constexpr ULONG kFileOpen = 1;                       // FILE_OPEN
constexpr ULONG kDirectoryFile = 0x00000001;         // FILE_DIRECTORY_FILE
constexpr ULONG kNonDirectoryFile = 0x00000040;      // FILE_NON_DIRECTORY_FILE
constexpr ULONG kSynchronousIo = 0x00000020;         // FILE_SYNCHRONOUS_IO_NONALERT
constexpr ULONG kOpenReparsePoint = 0x00200000;      // FILE_OPEN_REPARSE_POINT
constexpr ULONG kFileDirectoryInformation = 1;       // FILE_INFORMATION_CLASS values
constexpr ULONG kFileDispositionInformation = 13;
constexpr NTSTATUS kNoMoreFiles = static_cast<NTSTATUS>(0x80000006);  // STATUS_NO_MORE_FILES

// One entry of a FileDirectoryInformation listing.
struct DirectoryEntry {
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
  WCHAR FileName[1];
};
// Shared with readers and writers, never with a rename or delete.
constexpr ULONG kHeldSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr ACCESS_MASK kHeldAccess = DELETE | FILE_LIST_DIRECTORY | FILE_TRAVERSE |
                                    FILE_READ_ATTRIBUTES | SYNCHRONIZE;

DWORD ToError(NTSTATUS status) {
  const NativeCalls& native = Native();
  return native.toDosError != nullptr ? native.toDosError(status) : ERROR_GEN_FAILURE;
}

// "\??\X:\..." for a local absolute path.
DWORD ToNativePath(const std::wstring& path, std::wstring* native) {
  if (!IsLocalAbsolutePath(path)) return ERROR_BAD_PATHNAME;
  *native = L"\\??\\" + path;
  if (native->size() > 4 + 3 && native->back() == L'\\') native->pop_back();
  return ERROR_SUCCESS;
}

// NtCreateFile on `name`, relative to `root` when it is given.
DWORD OpenNative(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG sharing,
                 ULONG disposition, ULONG options, PSECURITY_DESCRIPTOR descriptor,
                 ScopedFileHandle* opened) {
  const NativeCalls& native = Native();
  if (native.create == nullptr) return ERROR_PROC_NOT_FOUND;
  if (name.size() * sizeof(wchar_t) >= 0xFFFF) return ERROR_FILENAME_EXCED_RANGE;
  UNICODE_STRING text;
  text.Buffer = const_cast<PWSTR>(name.c_str());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, root, descriptor);
  IO_STATUS_BLOCK io = {};
  HANDLE handle = nullptr;
  const NTSTATUS status = native.create(&handle, access, &attributes, &io, nullptr,
                                        FILE_ATTRIBUTE_NORMAL, sharing, disposition,
                                        options | kSynchronousIo, nullptr, 0);
  if (status < 0) return ToError(status);
  opened->Reset(handle);
  return ERROR_SUCCESS;
}

bool IsReparsePoint(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info = {};
  return !::GetFileInformationByHandle(file, &info) ||
         (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

DWORD CreateHeldFolder(const std::wstring& path, PSECURITY_DESCRIPTOR descriptor,
                       ScopedFileHandle* folder) {
  std::wstring native;
  const DWORD error = ToNativePath(path, &native);
  if (error != ERROR_SUCCESS) return error;
  return OpenNative(nullptr, native, kHeldAccess, kHeldSharing, kFileCreate,
                    kDirectoryFile | kOpenReparsePoint, descriptor, folder);
}

DWORD OpenHeldFolder(const std::wstring& path, ScopedFileHandle* folder) {
  std::wstring native;
  DWORD error = ToNativePath(path, &native);
  if (error != ERROR_SUCCESS) return error;
  ScopedFileHandle opened;
  error = OpenNative(nullptr, native, kHeldAccess, kHeldSharing, kFileOpen,
                     kDirectoryFile | kOpenReparsePoint, nullptr, &opened);
  if (error != ERROR_SUCCESS) return error;
  if (IsReparsePoint(opened.Get())) return ERROR_REPARSE_TAG_INVALID;
  *folder = std::move(opened);
  return ERROR_SUCCESS;
}

DWORD DeleteFileInFolder(HANDLE folder, const std::wstring& name) {
  if (name.empty() || name.find_first_of(L"\\/:") != std::wstring::npos) {
    return ERROR_INVALID_NAME;
  }
  ScopedFileHandle file;
  const DWORD error = OpenNative(folder, name, DELETE | SYNCHRONIZE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 kFileOpen, kNonDirectoryFile | kOpenReparsePoint, nullptr, &file);
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return ERROR_SUCCESS;
  if (error != ERROR_SUCCESS) return error;
  return DeleteFolderOnClose(file.Get());
}

DWORD DeleteFilesInFolder(HANDLE folder) {
  const NativeCalls& native = Native();
  if (native.queryDirectory == nullptr) return ERROR_PROC_NOT_FOUND;
  // Listed through the handle: opening the folder again by path would meet
  // the handle's own sharing terms, and a path could lead elsewhere.
  alignas(8) BYTE buffer[16384];
  DWORD first_error = ERROR_SUCCESS;
  for (BOOLEAN restart = TRUE;; restart = FALSE) {
    IO_STATUS_BLOCK io = {};
    const NTSTATUS status =
        native.queryDirectory(folder, nullptr, nullptr, nullptr, &io, buffer, sizeof(buffer),
                              kFileDirectoryInformation, FALSE, nullptr, restart);
    if (status == kNoMoreFiles) break;
    if (status < 0) return ToError(status);
    for (const BYTE* at = buffer;;) {
      const auto* entry = reinterpret_cast<const DirectoryEntry*>(at);
      const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(WCHAR));
      if (!(entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        const DWORD error = DeleteFileInFolder(folder, name);
        if (first_error == ERROR_SUCCESS) first_error = error;
      }
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
  return first_error;
}

DWORD DeleteFolderOnClose(HANDLE folder) {
  const NativeCalls& native = Native();
  if (native.setInformation == nullptr) return ERROR_PROC_NOT_FOUND;
  IO_STATUS_BLOCK io = {};
  BOOLEAN remove = TRUE;
  const NTSTATUS status =
      native.setInformation(folder, &io, &remove, sizeof(remove), kFileDispositionInformation);
  return status < 0 ? ToError(status) : ERROR_SUCCESS;
}

}  // namespace av
