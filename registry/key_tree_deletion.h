// Deleting a key of HKEY_LOCAL_MACHINE with everything below it, in each
// registry view the installer may have written it to.
#pragma once

#include <windows.h>

#include <string>

// Deletes `key` (below HKEY_LOCAL_MACHINE) with its subkeys where the
// installer may have written it: in the process's own view (where it
// creates keys) and in the 64-bit view (where it opens one that its own view
// lacks). Systems without RegDeleteKeyExW have one view only.
// ERROR_SUCCESS when it is gone (or never was), else the registry's error.
DWORD DeleteMachineKeyTree(const std::wstring& key);
