#include "platform/file_security.h"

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

}  // namespace av
