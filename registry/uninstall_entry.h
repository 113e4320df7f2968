// The product's uninstall entry and the shared-DLL reference counts of its
// installed files, both under HKEY_LOCAL_MACHINE.
#pragma once

#include <windows.h>

#include "platform/product.h"

inline constexpr wchar_t UNINSTALL_KEY[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    L"{5A7C31D2-4E90-4b17-A6F3-2C81D9E0B46F}";
inline constexpr wchar_t SHARED_DLLS_KEY[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

#include <string>

// The display texts of the uninstall entry, in the installer's language.
struct UninstallTexts {
  std::wstring strDisplayName;
  std::wstring strPublisher;
  std::wstring strHelpLink;
  std::wstring strHelpTelephone;
};

// 1 when the uninstall key can be opened (in either registry view), else 0.
// Its presence marks an earlier installation.
int IsUninstallEntryPresent();

// The "DisplayVersion" an earlier installation recorded. 1 with the text in
// *version; 0 when there is no entry or no such value.
int ReadInstalledVersion(std::wstring* version);

// Raises by one the shared-DLL count of each of the three installed files
// that other products may share; an absent count becomes 1, a count stored as
// anything but a number is left alone. The counts are named by the files'
// paths in `install_directory` (no trailing backslash). Does nothing when the
// SharedDLLs key can be neither opened nor created.
void AddSharedDllReferences(const std::wstring& install_directory);

// Deletes the uninstall key and writes it anew, so that nothing an earlier
// version or anyone else put there survives, with `texts` as its display
// texts and `install_directory` as the product's place: the eight texts
// (UninstallString in double quotes, so that the system never reads a path
// with blanks as a shorter program), and what Add/Remove Programs and
// deployment tools read beside them: EstimatedSize (`size_kib`), InstallDate
// (today, yyyymmdd), NoModify and NoRepair (1), VersionMajor and
// VersionMinor. 1 when the entry is in place, 0 when the key could not be
// created.
int WriteUninstallEntry(const std::wstring& install_directory, const UninstallTexts& texts, DWORD size_kib);
