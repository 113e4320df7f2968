#include "platform/startup_protections.h"

#include "platform/os_info.h"
#include "platform/redirection_trust.h"
#include "platform/number_text.h"

namespace av {

StartupProtections ApplyStartupProtections() {
  StartupProtections protections;
  // Before any other library is loaded: installers are started from download
  // folders, where a planted DLL would otherwise run with administrator
  // rights.
  protections.dll_search = RestrictDllSearch();
  // Where the system offers it, links a non-administrator made are not
  // followed at all; systems without the policy (all before Windows 11
  // 22H2) rely on the installer's own checks, which run everywhere.
  protections.redirection_trust = RefuseUntrustedRedirections();
  return protections;
}

std::wstring DescribeStartupProtections(const StartupProtections& protections) {
  std::wstring line = L"system: " + GetOSName() + L" (" + GetOSVersionText() + L"); DLL search: ";
  switch (protections.dll_search) {
    case DllSearchRestriction::kSystemFolderOnly: line += L"system folder only"; break;
    case DllSearchRestriction::kCurrentDirectoryRemoved: line += L"current directory removed"; break;
    case DllSearchRestriction::kUnchanged: line += L"unchanged"; break;
  }
  line += L"; redirection trust policy: ";
  if (protections.redirection_trust == ERROR_SUCCESS) {
    line += L"on";
  } else if (protections.redirection_trust == ERROR_PROC_NOT_FOUND) {
    line += L"not offered by this system";
  } else {
    line += L"refused, error " + av::DecimalText(protections.redirection_trust);
  }
  return line;
}

}  // namespace av
