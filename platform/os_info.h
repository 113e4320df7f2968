// Which Windows this is.
#pragma once

#include <windows.h>

#include <string>

// True when the system's major version is 6 or higher. Asks once per run.
bool IsVistaOrLater();

// Display name of the running system, compared exactly with the install file
// table's condition column ("Windows 2000", "Windows XP", "Windows 7",
// "Windows 8 or later", ...).
std::wstring GetOSName();

// "major.minor.build" as GetVersionExW reports it, "unknown" when it fails.
std::wstring GetOSVersionText();

// The name for a version record; `queried` is false when GetVersionExW failed.
// Kept apart from GetOSName so that every version can be tested, also those
// the test machine does not report.
std::wstring OSNameFromVersion(bool queried, const OSVERSIONINFOEXW& version);
