#include "platform/file_security.h"

#include "platform/scoped_handle.h"

namespace av {

FileSecuritySystem& GetFileSecuritySystem() {
  static FileSecuritySystem system;
  return system;
}

DWORD ReadSecurity(HANDLE file, SECURITY_INFORMATION what, std::vector<BYTE>* descriptor) {
  DWORD size = 0;
  ::GetKernelObjectSecurity(file, what, nullptr, 0, &size);
  if (size == 0) return ::GetLastError();
  descriptor->assign(size, 0);
  return ::GetKernelObjectSecurity(file, what, descriptor->data(), size, &size) ? ERROR_SUCCESS : ::GetLastError();
}

DWORD InheritFolderAccess(HANDLE file) {
  // An empty list that is not protected: the system replaces it with the
  // folder's inheritable entries and marks the list auto-inherited.
  ACL no_entries;
  if (!::InitializeAcl(&no_entries, sizeof(no_entries), ACL_REVISION)) return ::GetLastError();
  return GetFileSecuritySystem().setSecurityInfo(file, SE_FILE_OBJECT,
                                                 DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                                                 nullptr, nullptr, &no_entries, nullptr);
}

DWORD TakeInheritedAccess(HANDLE file, HANDLE folder) {
  std::vector<BYTE> parent;
  DWORD error = ReadSecurity(
      folder, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &parent);
  if (error != ERROR_SUCCESS) return error;
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return ::GetLastError();
  const ScopedHandle token(raw);
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  PSECURITY_DESCRIPTOR created = nullptr;
  if (!::CreatePrivateObjectSecurity(parent.data(), nullptr, &created, FALSE, token.Get(), &mapping)) {
    return ::GetLastError();
  }
  error = ::SetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, created) ? ERROR_SUCCESS : ::GetLastError();
  ::DestroyPrivateObjectSecurity(&created);
  return error;
}

}  // namespace av
