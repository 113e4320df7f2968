// Reading an open file's security descriptor through its handle.
#pragma once

#include <windows.h>

#include <vector>

namespace av {

// The security descriptor parts `what` of the open `file`, read through the
// handle (which needs READ_CONTROL; OpenVerifiedFolder's has it).
DWORD ReadSecurity(HANDLE file, SECURITY_INFORMATION what, std::vector<BYTE>* descriptor);

}  // namespace av
