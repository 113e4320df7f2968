// Reading an open file's security descriptor, and giving a file the access
// list of a folder, through its handle: the folder it is in, or the one it
// is about to be moved into.
#pragma once

#include <windows.h>
#include <aclapi.h>

#include <vector>

namespace av {

// The call that sets a file's access list, replaceable in tests that check
// what is asked of it: Windows computes the inherited entries from the
// file's folder.
struct FileSecuritySystem {
  DWORD(WINAPI* setSecurityInfo)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL) =
      ::SetSecurityInfo;
};
FileSecuritySystem& GetFileSecuritySystem();

// The security descriptor parts `what` of the open `file`, read through the
// handle (which needs READ_CONTROL; OpenVerifiedFolder's has it).
DWORD ReadSecurity(HANDLE file, SECURITY_INFORMATION what, std::vector<BYTE>* descriptor);

// Gives the open `file` (opened with READ_CONTROL and WRITE_DAC) the access
// list that its folder passes on, as a file created there gets it: no
// entries of its own, the folder's inheritable entries marked inherited, and
// the list not protected, so that a later change of the folder's list
// reaches it too. Entries it carried from another folder are dropped.
// ERROR_SUCCESS or the system's error.
// Used for a file already in its folder.
DWORD InheritFolderAccess(HANDLE file);

// Gives the open `file` (opened with WRITE_DAC) the access list that the
// open `folder` (opened with READ_CONTROL) passes on to a file the process
// creates there, computed by the system from the folder's descriptor and
// the process token, before the file is moved there: a file keeps the list
// it was created with when it is moved, and the private folder's admits
// administrators only. ERROR_SUCCESS or the system's error.
DWORD TakeInheritedAccess(HANDLE file, HANDLE folder);

}  // namespace av
