#include "platform/file_security.h"

namespace av {

DWORD ReadSecurity(HANDLE file, SECURITY_INFORMATION what, std::vector<BYTE>* descriptor) {
  DWORD size = 0;
  ::GetKernelObjectSecurity(file, what, nullptr, 0, &size);
  if (size == 0) return ::GetLastError();
  descriptor->assign(size, 0);
  return ::GetKernelObjectSecurity(file, what, descriptor->data(), size, &size) ? ERROR_SUCCESS : ::GetLastError();
}

}  // namespace av
