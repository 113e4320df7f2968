// Checks made while the installer dialog is created, before anything is shown.
#pragma once

#include <windows.h>

#include <string>

#include "platform/older_options.h"
#include "shell/exit_codes.h"

#include "registry/uninstall_entry.h"  // INSTALLER_PRODUCT_VERSION, UNINSTALL_KEY

inline constexpr unsigned REQUIRED_FREE_MB = 15;

// The system calls the checks make, replaceable in tests that need a token
// that is not an administrator's or a volume with little free space.
struct PreinstallSystem {
  BOOL(WINAPI* checkTokenMembership)(HANDLE, PSID, PBOOL) = ::CheckTokenMembership;
  BOOL(WINAPI* getDiskFreeSpaceEx)(LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER,
                                   PULARGE_INTEGER) = ::GetDiskFreeSpaceExW;
  int (*messageBox)(const std::wstring& text, UINT type, HWND owner) = nullptr;  // null: AfxMessageBox
};
PreinstallSystem& GetPreinstallSystem();

class InstallLog;

// Where the checks report: the owner of their message boxes, whether a
// person is there to see them, and the install log (may be null).
struct PreinstallUi {
  PreinstallUi(HWND owner = nullptr) : hOwner(owner) {}  // NOLINT: a window alone is the usual case
  HWND hOwner;
  bool bQuiet = false;
  InstallLog* pLog = nullptr;
};

// Shows a message of the checks through the replaceable message box and logs
// it. In quiet mode nothing is shown: the message goes to the log only, and
// the answer is IDOK.
int ShowPreinstallMessage(const std::wstring& text, UINT type, const PreinstallUi& ui);

// 1 when the caller's token is a member of the local Administrators group.
int CheckAdministrator();

// Outcome of the free-space check: 1 to go on, 0 to stop.
struct DiskSpaceResult {
  int nResult;
  bool bDetermined;  // false when the free space could not be read
};
// Needs REQUIRED_FREE_MB on the volume of `folder`; shows message 310 when not.
DiskSpaceResult CheckDiskSpace(const PreinstallUi& ui, const std::wstring& folder);

// 0 when the options the tokenizer read carry "/S" with the value "FALSE"
// (what the tokenizer stores for it), else 1: whether to ask before updating.
int AskUserFromOptions(const OptionMap& options);

// Compares this installer's version with the installed "DisplayVersion":
// asks 311 (older installed) or 314 (same) when `ask_user` is 1, refuses with
// 312 when a newer one is installed. 1 to go on; 0 to stop, with the way
// the run ends in *end_state.
int CheckInstalledVersion(const PreinstallUi& ui, int ask_user, InstallEndState* end_state);
