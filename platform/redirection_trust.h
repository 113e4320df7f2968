// Asks the system to refuse junctions and mount points that a
// non-administrator made, where it can (Windows 11 22H2 and later).
#pragma once

#include <windows.h>

namespace av {

// Turns on the process's redirection trust policy: from then on the system
// does not follow a junction or mount point created by a non-administrator.
// It adds to the installer's own checks of where a folder leads; it does not
// replace them. ERROR_PROC_NOT_FOUND where the system has no such policy,
// else ERROR_SUCCESS or the system's error.
DWORD RefuseUntrustedRedirections();

}  // namespace av
