#include "platform/os_info.h"
#include "platform/number_text.h"

namespace {
// -1 until the system has been asked, then 0 or 1 for the rest of the run.
int& VistaFlagCache() {
  static int cache = -1;
  return cache;
}
}  // namespace

bool IsVistaOrLater() {
  int& cache = VistaFlagCache();
  if (cache != -1) return cache == 1;
  cache = 0;
  OSVERSIONINFOW version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  if (::GetVersionExW(&version) && version.dwMajorVersion >= 6) cache = 1;
  return cache == 1;
}

std::wstring OSNameFromVersion(bool queried, const OSVERSIONINFOEXW& v) {
  if (!queried || v.dwPlatformId != VER_PLATFORM_WIN32_NT) return L"UNKNOWN";
  const DWORD major = v.dwMajorVersion;
  const DWORD minor = v.dwMinorVersion;
  // From Windows 8 on, the system reports 6.2 to a program whose manifest
  // declares no later system (ours declares none): 8, 8.1, 10 and 11 alike.
  if (major == 6 && minor >= 2) return L"Windows 8 or later";
  if (major == 6) return minor == 1 ? L"Windows 7" : L"Windows Vista";
  if (major == 5 && minor == 2) return L"Windows Server 2003 / Windows XP 64-bit";
  if (major == 5 && minor == 1) return L"Windows XP";
  if (major == 5 && minor == 0) return L"Windows 2000";
  if (major <= 4) return L"Windows NT";
  if (v.wProductType == VER_NT_WORKSTATION) {
    return (v.wSuiteMask & VER_SUITE_PERSONAL) ? L"Home Edition" : L"Professional";
  }
  if (v.wProductType == VER_NT_DOMAIN_CONTROLLER || v.wProductType == VER_NT_SERVER) {
    return (v.wSuiteMask & VER_SUITE_ENTERPRISE) ? L"Server 4.0, Enterprise Edition"
                                                 : L"Server 4.0";
  }
  return L"UNKNOWN";
}

std::wstring GetOSName() {
  OSVERSIONINFOEXW version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  const bool queried =
      ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version)) != FALSE;
  return OSNameFromVersion(queried, version);
}

std::wstring GetOSVersionText() {
  OSVERSIONINFOW version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  if (!::GetVersionExW(&version)) return L"unknown";
  return av::DecimalText(version.dwMajorVersion) + L"." + av::DecimalText(version.dwMinorVersion) + L"." +
         av::DecimalText(version.dwBuildNumber);
}
