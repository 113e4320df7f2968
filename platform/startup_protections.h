// What the entry point does before anything else is loaded, and how the
// system answered, for the install log.
#pragma once

#include <windows.h>

#include <string>

#include "platform/system_library.h"

namespace av {

struct StartupProtections {
  DllSearchRestriction dll_search = DllSearchRestriction::kUnchanged;
  DWORD redirection_trust = ERROR_PROC_NOT_FOUND;  // RefuseUntrustedRedirections' answer
};

// Restricts the DLL search and turns on the redirection trust policy where
// the system has them; called first thing at start-up.
StartupProtections ApplyStartupProtections();

// One log line: the system's name and version as the version functions
// report them, and how each protection was answered, e.g.
// "system: Windows 8 or later (6.2.9200); DLL search: system folder only;
// redirection trust policy: on".
std::wstring DescribeStartupProtections(const StartupProtections& protections);

}  // namespace av
