#include "engine/payload_extraction.h"

#include "engine/install_file_table.h"
#include "engine/payload_digests.h"
#include "engine/payload_folder.h"
#include "platform/file_system.h"
#include "platform/scoped_handle.h"

namespace {

// Writes `size` bytes; ERROR_SUCCESS only when all of them were written.
DWORD WriteWholeFile(const std::wstring& path, const void* data, DWORD size) {
  const av::ScopedFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return ::GetLastError();
  // A short write is followed by another, which then reports why (a full
  // volume, for instance) instead of a generic fault.
  const BYTE* next = static_cast<const BYTE*>(data);
  while (size > 0) {
    DWORD written = 0;
    if (!::WriteFile(file.Get(), next, size, &written, nullptr)) return ::GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    next += written;
    size -= written;
  }
  return ERROR_SUCCESS;
}

DWORD WritePayload(HMODULE module, UINT resource_id, const std::wstring& path) {
  if (module == nullptr) return ERROR_INVALID_HANDLE;
  HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(resource_id), PAYLOAD_RESOURCE_TYPE);
  if (resource == nullptr) return ::GetLastError();
  HGLOBAL loaded = ::LoadResource(module, resource);
  if (loaded == nullptr) return ::GetLastError();
  const void* bytes = ::LockResource(loaded);
  if (bytes == nullptr) return ERROR_RESOURCE_DATA_NOT_FOUND;
  const DWORD error = WriteWholeFile(path, bytes, ::SizeofResource(module, resource));
  // A truncated copy must never reach the install directory.
  if (error != ERROR_SUCCESS) ::DeleteFileW(path.c_str());
  return error;
}

// Flushes the file at `path` to disk.
DWORD FlushFile(const std::wstring& path) {
  const av::ScopedFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return ::GetLastError();
  return ::FlushFileBuffers(file.Get()) ? ERROR_SUCCESS : ::GetLastError();
}

// Whether `target` could be deleted now: ERROR_SUCCESS when it can or does
// not exist, else the error a delete would meet (ERROR_SHARING_VIOLATION for
// a file held open).
DWORD ProbeReplaceable(const std::wstring& target) {
  const av::ScopedFileHandle file(::CreateFileW(
      target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (file) return ERROR_SUCCESS;
  const DWORD error = ::GetLastError();
  return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? ERROR_SUCCESS : error;
}

void ClearReadOnly(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
}

}  // namespace

int ExtractPayload(HMODULE module, UINT resource_id, const std::wstring& path) {
  const DWORD error = WritePayload(module, resource_id, path);
  ::SetLastError(error);
  return error == ERROR_SUCCESS ? 1 : 0;
}

int ExtractAllPayloads(HMODULE module, PayloadFolder* folder, DWORD* error,
                       std::wstring* file_name) {
  *error = folder->Create(GetTempFolder());
  if (*error != ERROR_SUCCESS) return 0;
  for (const InstallFileEntry& row : GetInstallFileTable()) {
    const std::wstring copy = folder->Path() + row.pszFileName;
    *error = WritePayload(module, row.nResourceId, copy);
    if (*error == ERROR_SUCCESS) {
      av::ScopedFileHandle checked;
      *error = HoldCheckedPayload(module, row.nResourceId, copy, &checked);
    }
    if (*error != ERROR_SUCCESS) {
      *file_name = row.pszFileName;
      return 0;
    }
  }
  return 1;
}

void DeleteExtractedPayloads(PayloadFolder* folder) { folder->Remove(); }

int CopyPayloadFile(const std::wstring& source, const std::wstring& target) {
  return ::CopyFileW(source.c_str(), target.c_str(), FALSE);
}

int DeleteTargetFile(const std::wstring& path) {
  ClearReadOnly(path);
  if (!PathExists(path)) return 1;
  return ::DeleteFileW(path.c_str()) ? 1 : 0;
}

std::wstring ReplacementPath(const std::wstring& target) { return target + L".avnew"; }

DWORD ReplaceTargetFile(const std::wstring& source, const std::wstring& target) {
  if (!IsLocalAbsolutePath(source) || !IsLocalAbsolutePath(target)) return ERROR_BAD_PATHNAME;
  ClearReadOnly(target);
  // A target that is held open without delete sharing is reported as such
  // before anything is written beside it.
  DWORD error = ProbeReplaceable(target);
  if (error != ERROR_SUCCESS) return error;
  // A copy left by a run that was ended midway is simply overwritten.
  const std::wstring replacement = ReplacementPath(target);
  ClearReadOnly(replacement);
  if (!::CopyFileW(source.c_str(), replacement.c_str(), FALSE)) {
    const DWORD error = ::GetLastError();
    ::DeleteFileW(replacement.c_str());
    return error;
  }
  error = FlushFile(replacement);
  if (error == ERROR_SUCCESS) {
    if (!::MoveFileExW(replacement.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      error = ::GetLastError();
    }
  }
  if (error != ERROR_SUCCESS) ::DeleteFileW(replacement.c_str());
  return error;
}
