#include "engine/payload_extraction.h"

#include "engine/install_file_table.h"
#include "engine/payload_folder.h"
#include "platform/file_system.h"
#include "platform/scoped_handle.h"

namespace {

// Writes `size` bytes in one call; true only when all of them were written.
bool WriteWholeFile(const std::wstring& path, const void* data, DWORD size) {
  const av::ScopedFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  return ::WriteFile(file.Get(), data, size, &written, nullptr) && written == size;
}

}  // namespace

int ExtractPayload(HMODULE module, UINT resource_id, const std::wstring& path) {
  if (module == nullptr) return 0;
  HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(resource_id), PAYLOAD_RESOURCE_TYPE);
  if (resource == nullptr) return 0;
  HGLOBAL loaded = ::LoadResource(module, resource);
  if (loaded == nullptr) return 0;
  const void* bytes = ::LockResource(loaded);
  if (bytes == nullptr) return 0;
  const DWORD size = ::SizeofResource(module, resource);
  if (WriteWholeFile(path, bytes, size)) return 1;
  // A truncated copy must never reach the install directory.
  const DWORD error = ::GetLastError();
  ::DeleteFileW(path.c_str());
  ::SetLastError(error);
  return 0;
}

int ExtractAllPayloads(HMODULE module, PayloadFolder* folder) {
  folder->Create(GetTempFolder());
  if (folder->Path().empty()) return 1;
  for (const InstallFileEntry& row : GetInstallFileTable()) {
    ExtractPayload(module, row.nResourceId, folder->Path() + row.pszFileName);
  }
  return 1;
}

void DeleteExtractedPayloads(PayloadFolder* folder) { folder->Remove(); }

int CopyPayloadFile(const std::wstring& source, const std::wstring& target) {
  return ::CopyFileW(source.c_str(), target.c_str(), FALSE);
}

int DeleteTargetFile(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  if (!PathExists(path)) return 1;
  return ::DeleteFileW(path.c_str()) ? 1 : 0;
}
