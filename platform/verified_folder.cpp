#include "platform/verified_folder.h"

#include <algorithm>

#include "platform/file_system.h"
#include "platform/files_in_folder.h"
#include "platform/final_path.h"
#include "platform/native_file_calls.h"

namespace av {
namespace {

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

// True when some part of the local absolute `path`, the drive aside, is a
// link or junction by what a listing of its parent says: the listing shows
// a folder link also where a handle opened through it shows none.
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

constexpr NTSTATUS kInvalidInfoClass = static_cast<NTSTATUS>(0xC0000003);  // STATUS_INVALID_INFO_CLASS

// Checks that `child` is the entry `name` of `parent`, as a listing through
// the parent's handle shows it: a folder, no link, with the child's file id.
// The listing is the parent's first on this handle, so the name is the
// query's only filter.
DWORD VerifyListedChild(HANDLE parent, const std::wstring& name, HANDLE child) {
  const NativeCalls& native = Native();
  if (native.queryDirectory == nullptr) return ERROR_PROC_NOT_FOUND;
  FileFacts facts;
  const DWORD error = QueryFileFacts(child, &facts);
  if (error != ERROR_SUCCESS) return error;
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
  if (!(entry->head.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      ((entry->head.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsLinkTag(entry->EaSize))) {
    return ERROR_REPARSE_ATTRIBUTE_CONFLICT;
  }
  const ULONGLONG id = static_cast<ULONGLONG>(entry->FileId.QuadPart);
  const ULONGLONG index = facts.id;
  // A file system without stable ids (FAT) may list none.
  if (id == 0 || id == ~0ULL) return ERROR_SUCCESS;
  return id == index ? ERROR_SUCCESS : ERROR_REPARSE_ATTRIBUTE_CONFLICT;
}

// Checks that `folder` is the folder `path` (local absolute, long form)
// names, walking from the drive's root by handles: each part opened relative
// to its parent and found in the parent's listing as that very folder.
// Where a system resolves a path only at the moment of the open and records
// the path apart from it, a part exchanged for a link and back meanwhile
// leaves a handle on another folder under the path's name; the walk sees
// the exchange at that part. On Windows it finds the folder it was given.
DWORD VerifyFolderByWalk(const std::wstring& path, HANDLE folder) {
  constexpr ACCESS_MASK kWalkAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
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
  // `folder`'s final path is `path`, as its caller has checked.
  return error == ERROR_SUCCESS ? SameFileAtPath(folder, parent.Get(), path) : error;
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
  FileFacts facts;
  error = QueryFileFacts(opened.Get(), &facts);
  if (error != ERROR_SUCCESS) return error;
  if (!(facts.attributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;
  // Checked after the open: a part exchanged for a link before it shows in
  // the final path, one exchanged after it no longer matters.
  // A drive's root is no link (a drive that is itself a mount point may
  // show as one); where the drive leads is the drive's own business.
  const bool drive_root = expected.size() <= 3;
  if ((!drive_root && facts.link) || PathHasLink(expected)) {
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

DWORD OpenHeldFolder(const std::wstring& path, ScopedFileHandle* folder) {
  return OpenCheckedFolder(path, kHeldAccess, folder, nullptr);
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
  // name lists the folder that holds it, and a listing that shares only
  // reading and writing fails inside a folder that this installer holds
  // open with deletion access (the private folder).
  std::wstring short_form, native;
  DWORD error = PathForm(::GetShortPathNameW, own_path.substr(0, std::max<size_t>(separator, 3)), &short_form);
  if (error != ERROR_SUCCESS) return error;
  if (short_form.back() != L'\\') short_form += L'\\';
  short_form += own_path.substr(separator + 1);
  error = ToNativePath(short_form, &native);
  if (error != ERROR_SUCCESS) return error;
  // Short names come from the parents' listings (and may be made up from a
  // hash of the long name that another name can share): the form is used
  // only when it opens this very folder. Shared in every way, so the folder's own holder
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

}  // namespace av
