// Checks made while the installer dialog is created, before anything is shown.
#pragma once

#include <windows.h>

#include <string>

inline constexpr unsigned REQUIRED_FREE_MB = 15;

// The system calls the checks make, replaceable in tests (Wine's token is
// always an administrator's, and its free space is the host's).
struct PreinstallSystem {
  BOOL(WINAPI* checkTokenMembership)(HANDLE, PSID, PBOOL) = ::CheckTokenMembership;
  BOOL(WINAPI* getDiskFreeSpaceEx)(LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER,
                                   PULARGE_INTEGER) = ::GetDiskFreeSpaceExW;
  int (*messageBox)(const std::wstring& text, UINT type, HWND owner) = nullptr;  // null: AfxMessageBox
};
PreinstallSystem& GetPreinstallSystem();

// 1 when the caller's token is a member of the local Administrators group.
int CheckAdministrator();

// Outcome of the free-space check: 1 to go on, 0 to stop.
struct DiskSpaceResult {
  int nResult;
  bool bDetermined;  // false when the free space could not be read
};
// Needs REQUIRED_FREE_MB on the volume of `folder`; shows message 310 when not.
DiskSpaceResult CheckDiskSpace(HWND owner, const std::wstring& folder);
