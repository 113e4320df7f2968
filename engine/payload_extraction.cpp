#include "engine/payload_extraction.h"

#include "engine/install_file_table.h"
#include "engine/payload_digests.h"
#include "platform/private_folder.h"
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

// The bytes of the "AvFILES" resource `resource_id` of `module`, where the
// loader mapped them.
DWORD FindPayloadBytes(HMODULE module, UINT resource_id, const void** bytes, DWORD* size) {
  if (module == nullptr) return ERROR_INVALID_HANDLE;
  HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(resource_id), PAYLOAD_RESOURCE_TYPE);
  if (resource == nullptr) return ::GetLastError();
  HGLOBAL loaded = ::LoadResource(module, resource);
  if (loaded == nullptr) return ::GetLastError();
  *bytes = ::LockResource(loaded);
  if (*bytes == nullptr) return ERROR_RESOURCE_DATA_NOT_FOUND;
  *size = ::SizeofResource(module, resource);
  return ERROR_SUCCESS;
}

DWORD WritePayloadBytes(const void* bytes, DWORD size, const std::wstring& path) {
  const DWORD error = WriteWholeFile(path, bytes, size);
  // A truncated copy must never reach the install directory.
  if (error != ERROR_SUCCESS) ::DeleteFileW(path.c_str());
  return error;
}

}  // namespace

InstallFailure ExtractCheckedPayload(HMODULE module, UINT resource_id, const std::wstring& name,
                                     const std::wstring& path) {
  const void* bytes = nullptr;
  DWORD size = 0;
  DWORD error = FindPayloadBytes(module, resource_id, &bytes, &size);
  if (error == ERROR_SUCCESS) {
    // Checked before the copy is written from the same bytes: the copy,
    // written alone into the held administrators-only folder, need not be
    // read back.
    const DWORD checked = VerifyPayloadBytes(module, resource_id, bytes, size);
    if (checked != ERROR_SUCCESS) return InstallFailure::Because(FailureReason::kDigestMismatch, checked, name);
    error = WritePayloadBytes(bytes, size, path);
  }
  return error == ERROR_SUCCESS ? InstallFailure() : InstallFailure::SystemError(error, name);
}

int ExtractAllPayloads(HMODULE module, PayloadFolder* folder, InstallFailure* failure) {
  std::wstring temp_folder;
  DWORD created = ReadTempFolder(&temp_folder);
  if (created == ERROR_SUCCESS) created = folder->Create(temp_folder);
  if (created != ERROR_SUCCESS) {
    // The folder is named: a path too long or not usable is the user's to fix.
    *failure = InstallFailure::SystemError(created, temp_folder);
    return 0;
  }
  for (const InstallFileEntry& row : GetInstallFileTable()) {
    const InstallFailure extracted =
        ExtractCheckedPayload(module, row.nResourceId, row.pszFileName, folder->Path() + row.pszFileName);
    if (extracted.Failed()) {
      *failure = extracted;
      return 0;
    }
  }
  return 1;
}

void DeleteExtractedPayloads(PayloadFolder* folder) { folder->Remove(); }

int DeleteTargetFile(const std::wstring& path) {
  ClearReadOnly(path);
  if (!PathExists(path)) return 1;
  return ::DeleteFileW(path.c_str()) ? 1 : 0;
}
