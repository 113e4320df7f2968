// COM self-registration of an installed control, and the VC runtime
// prerequisite.
#pragma once

#include <string>

// Windows Installer's product key of the Visual C++ 2005 runtime (packed
// product code) under HKEY_CLASSES_ROOT, always looked up in the 64-bit view.
inline constexpr wchar_t VC_RUNTIME_PRODUCT_KEY[] =
    L"Installer\\Products\\3E43B73803C7C394F8A6B2F0402E19C2";

// Arguments the runtime package receives after its quoted path, followed by
// the full path of the folder it unpacks into.
inline constexpr wchar_t VC_RUNTIME_PACKAGE_ARGUMENTS[] = L" /Q /T:";
// The name of that folder inside the private folder (a counter is added when
// it is taken).
inline constexpr wchar_t VC_RUNTIME_UNPACK_FOLDER[] = L"vcredist";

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

// Runs the runtime package at `package_path` (waiting without limit) unless
// the runtime's product key already exists, then deletes the package in every
// case. The package unpacks into a new folder inside `private_folder` (the
// private payload folder, local absolute with a trailing backslash) that only
// Administrators and SYSTEM may use, held open while the package runs and
// removed afterwards; when that folder cannot be made, the package is not
// started. 1 when the product key exists afterwards, RUNTIME_STILL_MISSING
// when it does not.
inline constexpr int RUNTIME_STILL_MISSING = 5;
int EnsureVcRuntime(const std::wstring& package_path, const std::wstring& private_folder);
