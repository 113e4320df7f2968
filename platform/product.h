// The product's fixed names and numbers, defined here once.
#pragma once

#include "product_version.h"  // generated from the project's version

// The product version this installer installs, recorded as "DisplayVersion".
inline constexpr wchar_t INSTALLER_PRODUCT_VERSION[] = AV_PRODUCT_VERSION_WIDE;
// Names the uninstall entry.
inline constexpr wchar_t PRODUCT_CODE[] = AV_PRODUCT_CODE_WIDE;
// The install directory below the Program Files folder.
inline constexpr wchar_t INSTALL_SUB_PATH[] = L"QUORBAND\\ARVENTIUM\\9.2";
// The engine executable and the uninstaller inside the install directory.
inline constexpr wchar_t ENGINE_FILE_NAME[] = L"Arventium.exe";
inline constexpr wchar_t UNINSTALLER_FILE_NAME[] = L"AVEngineUninstaller.exe";
// Below the user's LocalLow folder: the setup-information file, read only.
inline constexpr wchar_t SETUP_INFO_SUB_PATH[] = L"QUORBAND\\ARVENTIUM\\avsetupinfo.xml";
