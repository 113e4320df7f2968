// COM self-registration of an installed control, and the VC runtime
// prerequisite.
#pragma once

#include <windows.h>

#include <string>

#include "engine/install_failure.h"

// Windows Installer's product key of the Visual C++ 2005 runtime (packed
// product code) under HKEY_CLASSES_ROOT, always looked up in the 64-bit view.
inline constexpr wchar_t VC_RUNTIME_PRODUCT_KEY[] =
    L"Installer\\Products\\3E43B73803C7C394F8A6B2F0402E19C2";

// Arguments the runtime package receives after its quoted path, followed by
// the folder it unpacks into.
inline constexpr wchar_t VC_RUNTIME_PACKAGE_ARGUMENTS[] = L" /Q /T:";
// The name of that folder inside the private folder (a counter is added when
// it is taken).
inline constexpr wchar_t VC_RUNTIME_UNPACK_FOLDER[] = L"vcredist";
// The longest form of that folder the package is handed: with a backslash and
// an 8.3 file name below it, it stays within MAX_PATH, the limit of a program
// that takes no longer paths.
inline constexpr size_t VC_RUNTIME_UNPACK_FOLDER_MAX_LENGTH = MAX_PATH - 1 - 1 - 12;

// Loads `library_path` with `folder` as the current directory and the
// library's own folder searched for the DLLs it imports, then calls its
// "DllRegisterServer". 1 when that returns 0 or 183, or when the library has
// no such export; 0 when the folder cannot be made current, the library does
// not load, or registration reports another status. The current directory is
// restored before returning.
int RegisterComServer(const std::wstring& folder, const std::wstring& library_path);

// The same load for "DllUnregisterServer", which takes the control's records
// out of the registry again. 1 when that returns a success status (S_OK or
// S_FALSE) or the library has no such export; 0 when the folder cannot be
// made current, the library does not load, or it reports a failure.
int UnregisterComServer(const std::wstring& folder, const std::wstring& library_path);

// The runtime package's exit codes by which it says that the runtime is
// installed but Windows must restart to complete it: 3010, or 1641 when the
// package has started that restart itself.
inline constexpr DWORD VC_RUNTIME_RESTART_CODES[] = {ERROR_SUCCESS_REBOOT_REQUIRED,
                                                     ERROR_SUCCESS_REBOOT_INITIATED};

// Runs the runtime package at `package_path` (waiting without limit) unless
// the runtime's product key already exists, then deletes the package in every
// case. The package unpacks into a new folder inside `private_folder` (the
// private payload folder, local absolute with a trailing backslash) that only
// Administrators and SYSTEM may use, held open while the package runs and
// removed afterwards; it is handed the folder's full path, or where that is
// longer than VC_RUNTIME_UNPACK_FOLDER_MAX_LENGTH or has a blank, the 8.3
// form of its parent folders followed by its own name. No failure when the product key exists afterwards; the system
// error with the unpack folder's path when that folder cannot be made or has
// no form that short (the package is then not started); kRuntimeMissing with
// the package's file name when the package ran and the key is still missing.
// *restart_required says whether the package ran, the key exists afterwards
// and the package ended with one of VC_RUNTIME_RESTART_CODES.
InstallFailure EnsureVcRuntime(const std::wstring& package_path, const std::wstring& private_folder,
                               bool* restart_required);
