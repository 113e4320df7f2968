#include "platform/held_folder.h"

#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/system_library.h"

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
using NtQueryObjectFn = NTSTATUS(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
using GetFinalPathNameByHandleFn = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
using GetFileInformationByHandleExFn = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID,
                                                     DWORD);

struct NativeCalls {
  NtCreateFileFn create = nullptr;
  NtSetInformationFileFn setInformation = nullptr;
  NtQueryDirectoryFileFn queryDirectory = nullptr;
  RtlNtStatusToDosErrorFn toDosError = nullptr;
  NtQueryObjectFn queryObject = nullptr;
  // kernel32's, from Vista on; like ntdll, kernel32 is mapped before the
  // first line runs.
  GetFinalPathNameByHandleFn finalPathName = nullptr;
  GetFileInformationByHandleExFn fileInformationEx = nullptr;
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
    found.queryObject = reinterpret_cast<NtQueryObjectFn>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQueryObject")));
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel != nullptr) {
      found.finalPathName = reinterpret_cast<GetFinalPathNameByHandleFn>(
          reinterpret_cast<void*>(::GetProcAddress(kernel, "GetFinalPathNameByHandleW")));
      found.fileInformationEx = reinterpret_cast<GetFileInformationByHandleExFn>(
          reinterpret_cast<void*>(::GetProcAddress(kernel, "GetFileInformationByHandleEx")));
    }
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
constexpr ULONG kFileIdBothDirectoryInformation = 37;
constexpr ULONG kFileDispositionInformation = 13;
constexpr ULONG kFileRenameInformation = 10;
constexpr ULONG kFileLinkInformation = 11;
constexpr ULONG kObjectNameInformation = 1;          // OBJECT_INFORMATION_CLASS value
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

// One entry of a FileIdBothDirectoryInformation listing.
struct DirectoryIdEntry {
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
  ULONG EaSize;
  CCHAR ShortNameLength;
  WCHAR ShortName[12];
  LARGE_INTEGER FileId;
  WCHAR FileName[1];
};

// FILE_RENAME_INFORMATION (and FILE_LINK_INFORMATION, laid out alike),
// followed by the new name.
struct RenameInformation {
  BOOLEAN ReplaceIfExists;
  HANDLE RootDirectory;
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

// A folder opened for verification and for work relative to it: listing,
// creating files in it, renaming into it, reading its access list. No
// DELETE: it is not ours to remove.
constexpr ACCESS_MASK kVerifiedAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;


// A path without its trailing backslash, unless it is a drive's root.
std::wstring WithoutTrailingSeparator(std::wstring path) {
  if (path.size() > 3 && path.back() == L'\\') path.pop_back();
  return path;
}

// The "\\?\" form of a local absolute path when it is too long for the plain one.
std::wstring ForLongPaths(const std::wstring& path) {
  return path.size() >= MAX_PATH ? L"\\\\?\\" + path : path;
}

// `path` made absolute and normal (no "." or "..", no trailing dots or blanks).
DWORD NormalPath(const std::wstring& path, std::wstring* normal) {
  const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return ::GetLastError();
  std::wstring full(size, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return ERROR_INVALID_NAME;
  full.resize(length);
  if (!IsLocalAbsolutePath(full)) return ERROR_BAD_PATHNAME;
  *normal = std::move(full);
  return ERROR_SUCCESS;
}

// An existing local absolute path in another form of its parts, as
// GetLongPathNameW or GetShortPathNameW give it, at any length.
using PathFormFn = DWORD(WINAPI*)(LPCWSTR, LPWSTR, DWORD);
DWORD PathForm(PathFormFn convert, const std::wstring& path, std::wstring* converted) {
  const std::wstring given = ForLongPaths(path);
  const DWORD size = convert(given.c_str(), nullptr, 0);
  if (size == 0) return ::GetLastError();
  std::wstring buffer(size, L'\0');
  const DWORD length = convert(given.c_str(), buffer.data(), size);
  if (length == 0 || length >= size) return length == 0 ? ::GetLastError() : ERROR_INVALID_NAME;
  buffer.resize(length);
  if (buffer.rfind(L"\\\\?\\", 0) == 0) buffer.erase(0, 4);
  *converted = std::move(buffer);
  return ERROR_SUCCESS;
}

// The long form of an existing local absolute path (8.3 parts expanded).
DWORD LongPath(const std::wstring& path, std::wstring* long_path) {
  return PathForm(::GetLongPathNameW, path, long_path);
}

// True for the reparse tag of a link (a name surrogate: junctions, mount
// points, symbolic links) and for an unknown tag (0). Other reparse points,
// such as a synchronised cloud folder's placeholders, lead nowhere else.
bool IsLinkTag(DWORD tag) { return tag == 0 || (tag & 0x20000000) != 0; }

// True when the open file or folder with `attributes` is a link.
bool HandleIsLink(HANDLE file, DWORD attributes) {
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  const NativeCalls& native = Native();
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if (native.fileInformationEx == nullptr ||
      !native.fileInformationEx(file, FileAttributeTagInfo, &tag, sizeof(tag))) {
    return true;
  }
  return IsLinkTag(tag.ReparseTag);
}

// True when some part of the local absolute `path`, the drive aside, is a
// link or junction by what a listing of its parent says: a handle opened
// through a folder link under Wine shows no link, but the listing does.
bool PathHasLink(const std::wstring& path) {
  for (size_t end = path.find(L'\\', 3);; end = path.find(L'\\', end + 1)) {
    const std::wstring part = path.substr(0, end);
    if (part.size() > 3) {
      WIN32_FIND_DATAW found;
      const ScopedFindHandle search(::FindFirstFileW(ForLongPaths(part).c_str(), &found));
      if (search && (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
          IsLinkTag(found.dwReserved0)) {
        return true;
      }
    }
    if (end == std::wstring::npos) return false;
  }
}

bool IsSinglePathPart(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L".." || name.back() == L'.' ||
      name.back() == L' ') {
    return false;
  }
  for (const wchar_t c : name) {
    if (c < 32 || std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos) {
      return false;
    }
  }
  return true;
}

// Checks that `file` is the plain file `name` directly inside `folder`, with
// `names` names in all.
DWORD VerifyFileInFolder(HANDLE file, HANDLE folder, const std::wstring& name, DWORD names = 1) {
  BY_HANDLE_FILE_INFORMATION information = {};
  if (!::GetFileInformationByHandle(file, &information)) return ::GetLastError();
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      HandleIsLink(file, information.dwFileAttributes) || information.nNumberOfLinks != names) {
    return ERROR_REPARSE_ATTRIBUTE_CONFLICT;
  }
  std::wstring folder_path, file_path;
  DWORD error = GetFinalPath(folder, &folder_path);
  if (error == ERROR_SUCCESS) error = GetFinalPath(file, &file_path);
  if (error != ERROR_SUCCESS) return error;
  if (folder_path.back() != L'\\') folder_path += L'\\';
  return SamePath(file_path, folder_path + name) ? ERROR_SUCCESS
                                                 : ERROR_REPARSE_ATTRIBUTE_CONFLICT;
}


// Checks that `name`, opened again relative to `folder`, is `file` itself.
// Wine takes a rename's root folder by the path it was opened with, so a
// rename after the folder's parent was renamed lands at that path; an open
// relative to the handle does not, and this comparison sees the difference.
DWORD VerifySameFileInFolder(HANDLE file, HANDLE folder, const std::wstring& name) {
  ScopedFileHandle again;
  const DWORD error =
      OpenNative(folder, name, FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, kFileOpen,
                 kNonDirectoryFile | kOpenReparsePoint, nullptr, &again);
  if (error == ERROR_FILE_NOT_FOUND) return ERROR_REPARSE_ATTRIBUTE_CONFLICT;
  if (error != ERROR_SUCCESS) return error;
  return SameFile(file, again.Get());
}

// Checks that the path `folder` was opened with (its final path, as the
// system recorded it) still leads to `folder` itself. Wine renames and
// deletes by that recorded path, not by the handle; where a parent was
// renamed and something else put in its place, the path leads elsewhere.
// Windows refuses to rename a parent while the folder is open.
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
  return SameFile(folder, again.Get());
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
// one name. Under Wine a file link opens (and would delete) its target.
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

constexpr NTSTATUS kInvalidInfoClass = static_cast<NTSTATUS>(0xC0000003);  // STATUS_INVALID_INFO_CLASS

// Checks that `child` is the entry `name` of `parent`, as a listing through
// the parent's handle shows it: a folder, no link, with the child's file id.
// The listing is the parent's first on this handle, so the name is the
// query's only filter.
DWORD VerifyListedChild(HANDLE parent, const std::wstring& name, HANDLE child) {
  const NativeCalls& native = Native();
  if (native.queryDirectory == nullptr) return ERROR_PROC_NOT_FOUND;
  BY_HANDLE_FILE_INFORMATION information = {};
  if (!::GetFileInformationByHandle(child, &information)) return ::GetLastError();
  UNICODE_STRING mask;
  mask.Buffer = const_cast<PWSTR>(name.c_str());
  mask.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  mask.MaximumLength = mask.Length;
  alignas(8) BYTE buffer[sizeof(DirectoryIdEntry) + 512 * sizeof(WCHAR)];
  IO_STATUS_BLOCK io = {};
  const NTSTATUS status = native.queryDirectory(parent, nullptr, nullptr, nullptr, &io, buffer, sizeof(buffer),
                                                kFileIdBothDirectoryInformation, TRUE, &mask, TRUE);
  // Windows 2000 lists no file ids; it resolves names relative to a handle
  // by the handle itself, which is what this check makes sure of.
  if (status == kInvalidInfoClass) return ERROR_SUCCESS;
  if (status == kNoMoreFiles || status == static_cast<NTSTATUS>(0xC000000F)) {  // STATUS_NO_SUCH_FILE
    return ERROR_REPARSE_ATTRIBUTE_CONFLICT;
  }
  if (status < 0) return ToError(status);
  const auto* entry = reinterpret_cast<const DirectoryIdEntry*>(buffer);
  if (!(entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      ((entry->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsLinkTag(entry->EaSize))) {
    return ERROR_REPARSE_ATTRIBUTE_CONFLICT;
  }
  const ULONGLONG id = static_cast<ULONGLONG>(entry->FileId.QuadPart);
  const ULONGLONG index = (static_cast<ULONGLONG>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  // A file system without stable ids (FAT) may list none.
  if (id == 0 || id == ~0ULL) return ERROR_SUCCESS;
  return id == index ? ERROR_SUCCESS : ERROR_REPARSE_ATTRIBUTE_CONFLICT;
}

// Checks that `folder` is the folder `path` (local absolute, long form)
// names, walking from the drive's root by handles: each part opened relative
// to its parent and found in the parent's listing as that very folder.
// Where a system resolves a path only at the moment of the open (Wine), a
// part exchanged for a link and back meanwhile leaves a handle on another
// folder under the path's name; the walk sees the exchange at that part.
DWORD VerifyFolderByWalk(const std::wstring& path, HANDLE folder) {
  constexpr ACCESS_MASK kWalkAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  constexpr ULONG kAnySharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  if (path.size() <= 3) return ERROR_SUCCESS;
  std::wstring root_path;
  DWORD error = ToNativePath(path.substr(0, 3), &root_path);
  ScopedFileHandle parent;
  if (error == ERROR_SUCCESS) {
    error = OpenNative(nullptr, root_path, kWalkAccess, kAnySharing, kFileOpen, kDirectoryFile, nullptr, &parent);
  }
  for (size_t start = 3; error == ERROR_SUCCESS && start < path.size();) {
    size_t end = path.find(L'\\', start);
    if (end == std::wstring::npos) end = path.size();
    const std::wstring part = path.substr(start, end - start);
    if (!IsSinglePathPart(part)) return ERROR_INVALID_NAME;
    ScopedFileHandle child;
    error = OpenNative(parent.Get(), part, kWalkAccess, kAnySharing, kFileOpen, kDirectoryFile | kOpenReparsePoint,
                       nullptr, &child);
    if (error == ERROR_SUCCESS) error = VerifyListedChild(parent.Get(), part, child.Get());
    parent = std::move(child);
    start = end + 1;
  }
  return error == ERROR_SUCCESS ? SameFile(parent.Get(), folder) : error;
}

// Opens the existing folder `path` with `access`, shared for reading and
// writing only, and checks through the handle that it is the folder the
// path names (see OpenVerifiedFolder).
DWORD OpenCheckedFolder(const std::wstring& path, ACCESS_MASK access, ScopedFileHandle* folder,
                        std::wstring* final_path) {
  if (!IsLocalAbsolutePath(path)) return ERROR_BAD_PATHNAME;
  std::wstring normal, expected;
  DWORD error = NormalPath(path, &normal);
  if (error == ERROR_SUCCESS) error = LongPath(normal, &expected);
  if (error != ERROR_SUCCESS) return error;
  expected = WithoutTrailingSeparator(expected);
  std::wstring native;
  error = ToNativePath(expected, &native);
  if (error != ERROR_SUCCESS) return error;
  ScopedFileHandle opened;
  error = OpenNative(nullptr, native, access, kHeldSharing, kFileOpen,
                     kDirectoryFile | kOpenReparsePoint, nullptr, &opened);
  if (error != ERROR_SUCCESS) return error;
  BY_HANDLE_FILE_INFORMATION information = {};
  if (!::GetFileInformationByHandle(opened.Get(), &information)) return ::GetLastError();
  if (!(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;
  // Checked after the open: a part exchanged for a link before it shows in
  // the final path, one exchanged after it no longer matters.
  // A drive's root is no link (Wine shows a drive whose Unix folder is a
  // mount point as one); where the drive leads is the drive's own business.
  const bool drive_root = expected.size() <= 3;
  if ((!drive_root && HandleIsLink(opened.Get(), information.dwFileAttributes)) || PathHasLink(expected)) {
    return ERROR_REPARSE_ATTRIBUTE_CONFLICT;
  }
  std::wstring real;
  error = GetFinalPath(opened.Get(), &real);
  if (error != ERROR_SUCCESS) return error;
  real = WithoutTrailingSeparator(real);
  if (!SamePath(real, expected)) return ERROR_REPARSE_ATTRIBUTE_CONFLICT;
  error = VerifyFolderByWalk(expected, opened.Get());
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return ERROR_REPARSE_ATTRIBUTE_CONFLICT;
  if (error != ERROR_SUCCESS) return error;
  *folder = std::move(opened);
  if (final_path != nullptr) *final_path = std::move(real);
  return ERROR_SUCCESS;
}

}  // namespace

bool SamePath(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  const int size = static_cast<int>(a.size());
  std::wstring upper_a(a.size(), L'\0'), upper_b(b.size(), L'\0');
  if (::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, a.data(), size, upper_a.data(), size) !=
          size ||
      ::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, b.data(), size, upper_b.data(), size) !=
          size) {
    return false;
  }
  return upper_a == upper_b;
}

DWORD SameFile(HANDLE one, HANDLE other) {
  BY_HANDLE_FILE_INFORMATION first = {}, second = {};
  if (!::GetFileInformationByHandle(one, &first) || !::GetFileInformationByHandle(other, &second)) {
    return ::GetLastError();
  }
  return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
                 first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow
             ? ERROR_SUCCESS
             : ERROR_REPARSE_ATTRIBUTE_CONFLICT;
}

DWORD ReadSecurity(HANDLE file, SECURITY_INFORMATION what, std::vector<BYTE>* descriptor) {
  DWORD size = 0;
  ::GetKernelObjectSecurity(file, what, nullptr, 0, &size);
  if (size == 0) return ::GetLastError();
  descriptor->assign(size, 0);
  return ::GetKernelObjectSecurity(file, what, descriptor->data(), size, &size) ? ERROR_SUCCESS : ::GetLastError();
}

DWORD CreateHeldFolder(const std::wstring& path, PSECURITY_DESCRIPTOR descriptor,
                       ScopedFileHandle* folder) {
  std::wstring native;
  const DWORD error = ToNativePath(path, &native);
  if (error != ERROR_SUCCESS) return error;
  return OpenNative(nullptr, native, kHeldAccess, kHeldSharing, kFileCreate,
                    kDirectoryFile | kOpenReparsePoint, descriptor, folder);
}

DWORD CreateHeldFolderIn(HANDLE parent, const std::wstring& name, PSECURITY_DESCRIPTOR descriptor,
                         ScopedFileHandle* folder) {
  if (name.empty() || name.find_first_of(L"\\/:") != std::wstring::npos || name == L"." || name == L"..") {
    return ERROR_INVALID_NAME;
  }
  return OpenNative(parent, name, kHeldAccess, kHeldSharing, kFileCreate, kDirectoryFile | kOpenReparsePoint,
                    descriptor, folder);
}

DWORD OpenHeldFolder(const std::wstring& path, ScopedFileHandle* folder) {
  return OpenCheckedFolder(path, kHeldAccess, folder, nullptr);
}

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
      const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(WCHAR));
      if (!(entry->FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        const DWORD error = !IsSinglePathPart(name) ? ERROR_INVALID_NAME
                            : checked                ? DeletePlainFile(folder, name)
                                                     : DeleteOwnFile(folder, name);
        if (first_error == ERROR_SUCCESS) first_error = error;
      }
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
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

DWORD GetFinalPathFromObjectName(HANDLE file, std::wstring* path) {
  const NativeCalls& native = Native();
  if (native.queryObject == nullptr) return ERROR_PROC_NOT_FOUND;
  std::vector<BYTE> buffer(4096);
  ULONG needed = 0;
  NTSTATUS status = native.queryObject(file, kObjectNameInformation, buffer.data(),
                                       static_cast<ULONG>(buffer.size()), &needed);
  if (status < 0 && needed > buffer.size()) {
    buffer.resize(needed);
    status = native.queryObject(file, kObjectNameInformation, buffer.data(),
                                static_cast<ULONG>(buffer.size()), &needed);
  }
  if (status < 0) return ToError(status);
  const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
  const std::wstring object(name->Buffer, name->Length / sizeof(WCHAR));
  if (object.rfind(L"\\??\\", 0) == 0 && IsLocalAbsolutePath(object.substr(4))) {
    *path = object.substr(4);
    return ERROR_SUCCESS;
  }
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
    const wchar_t drive[] = {letter, L':', L'\0'};
    wchar_t device[MAX_PATH];
    if (::QueryDosDeviceW(drive, device, MAX_PATH) == 0) continue;
    const std::wstring prefix = device;
    if (object.size() > prefix.size() && object[prefix.size()] == L'\\' &&
        SamePath(object.substr(0, prefix.size()), prefix)) {
      *path = drive + object.substr(prefix.size());
      return ERROR_SUCCESS;
    }
  }
  return ERROR_PATH_NOT_FOUND;
}

DWORD GetFinalPath(HANDLE file, std::wstring* path) {
  const NativeCalls& native = Native();
  if (native.finalPathName == nullptr) return GetFinalPathFromObjectName(file, path);
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = native.finalPathName(file, buffer.data(),
                                              static_cast<DWORD>(buffer.size()), VOLUME_NAME_DOS);
    if (length == 0) return ::GetLastError();
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.assign(length + 1, L'\0');  // the size needed, its terminator included
  }
  if (buffer.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    buffer.erase(2, 6);
  } else if (buffer.rfind(L"\\\\?\\", 0) == 0) {
    buffer.erase(0, 4);
  }
  *path = std::move(buffer);
  return ERROR_SUCCESS;
}

DWORD OpenVerifiedFolder(const std::wstring& path, ScopedFileHandle* folder,
                         std::wstring* final_path) {
  return OpenCheckedFolder(path, kVerifiedAccess, folder, final_path);
}

DWORD GetShortFolderPath(HANDLE folder, const std::wstring& path, std::wstring* short_path) {
  const std::wstring own_path = WithoutTrailingSeparator(path);
  const size_t separator = own_path.rfind(L'\\');
  if (!IsLocalAbsolutePath(own_path) || own_path.size() <= 3 || separator < 2) return ERROR_BAD_PATHNAME;
  // The parent's form, then the folder's own name: finding a part's short
  // name lists the folder that holds it, and Wine's listing shares only
  // reading and writing, so it fails inside a folder that this installer
  // holds open with deletion access (the private folder).
  std::wstring short_form, native;
  DWORD error = PathForm(::GetShortPathNameW, own_path.substr(0, std::max<size_t>(separator, 3)), &short_form);
  if (error != ERROR_SUCCESS) return error;
  if (short_form.back() != L'\\') short_form += L'\\';
  short_form += own_path.substr(separator + 1);
  error = ToNativePath(short_form, &native);
  if (error != ERROR_SUCCESS) return error;
  // Short names come from the parents' listings (under Wine, a hash of the
  // long name that another name can share): the form is used only when it
  // opens this very folder. Shared in every way, so the folder's own holder
  // is no obstacle.
  ScopedFileHandle again;
  error = OpenNative(nullptr, native, FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, kFileOpen,
                     kDirectoryFile | kOpenReparsePoint, nullptr, &again);
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    return ERROR_REPARSE_ATTRIBUTE_CONFLICT;
  }
  if (error == ERROR_SUCCESS) error = SameFile(folder, again.Get());
  if (error != ERROR_SUCCESS) return error;
  *short_path = std::move(short_form);
  return ERROR_SUCCESS;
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
    // Where the name was resolved by the folder's path (Wine) and that path
    // was exchanged meanwhile, the new file landed elsewhere: it is ours, and
    // goes again when the handle closes.
    if (create) DeleteFolderOnClose(opened.Get());
    return error;
  }
  *file = std::move(opened);
  return ERROR_SUCCESS;
}

DWORD OpenFileWithSecondName(HANDLE folder, const std::wstring& name, ACCESS_MASK access,
                             HANDLE other_folder, const std::wstring& other_name,
                             ScopedFileHandle* file) {
  if (!IsSinglePathPart(name) || !IsSinglePathPart(other_name)) return ERROR_INVALID_NAME;
  constexpr ULONG kAnySharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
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

DWORD MoveFileIntoFolder(HANDLE file, HANDLE folder, const std::wstring& name, bool replace) {
  if (!IsSinglePathPart(name)) return ERROR_INVALID_NAME;
  DWORD error = VerifyFolderStillAtItsPath(folder);
  if (error == ERROR_SUCCESS) error = SetNameInFolder(file, folder, name, replace, kFileRenameInformation);
  if (error != ERROR_SUCCESS) return error;
  error = VerifyFileInFolder(file, folder, name);
  if (error == ERROR_SUCCESS) error = VerifySameFileInFolder(file, folder, name);
  // Moved somewhere else: the file is ours, and it goes.
  if (error != ERROR_SUCCESS) DeleteFolderOnClose(file);
  return error;
}

}  // namespace av
