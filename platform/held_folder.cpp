#include "platform/held_folder.h"

#include "platform/native_file_calls.h"

namespace av {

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

}  // namespace av
