#include "platform/os_info.h"

#include <gtest/gtest.h>

#include "tests/support/test_paths.h"

namespace {

OSVERSIONINFOEXW Version(DWORD major, DWORD minor, BYTE product = VER_NT_WORKSTATION,
                         WORD suite = 0, DWORD platform = VER_PLATFORM_WIN32_NT) {
  OSVERSIONINFOEXW v = {};
  v.dwOSVersionInfoSize = sizeof(v);
  v.dwMajorVersion = major;
  v.dwMinorVersion = minor;
  v.dwPlatformId = platform;
  v.wProductType = product;
  v.wSuiteMask = suite;
  return v;
}

// Versions Wine cannot report are checked through the name table itself.
TEST(OSNameFromVersion, Table) {
  struct Case {
    OSVERSIONINFOEXW version;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {Version(6, 1), L"Windows 7"},
      {Version(6, 1, VER_NT_SERVER), L"Windows 7"},
      {Version(6, 0, VER_NT_SERVER), L"Windows Vista"},
      {Version(6, 2), L"Windows 8 or later"},
      {Version(6, 2, VER_NT_SERVER), L"Windows 8 or later"},
      {Version(6, 3), L"Windows 8 or later"},
      {Version(5, 2, VER_NT_SERVER), L"Windows Server 2003 / Windows XP 64-bit"},
      {Version(5, 1), L"Windows XP"},
      {Version(5, 0, VER_NT_SERVER), L"Windows 2000"},
      {Version(4, 0), L"Windows NT"},
      {Version(5, 3, VER_NT_WORKSTATION, VER_SUITE_PERSONAL), L"Home Edition"},
      {Version(10, 0, VER_NT_WORKSTATION), L"Professional"},
      {Version(8, 0, VER_NT_SERVER, VER_SUITE_ENTERPRISE), L"Server 4.0, Enterprise Edition"},
      {Version(7, 0, VER_NT_DOMAIN_CONTROLLER), L"Server 4.0"},
      {Version(7, 0, 9), L"UNKNOWN"},
      {Version(6, 1, VER_NT_WORKSTATION, 0, VER_PLATFORM_WIN32_WINDOWS), L"UNKNOWN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OSNameFromVersion(true, c.version), c.expected)
        << c.version.dwMajorVersion << "." << c.version.dwMinorVersion << " type "
        << int(c.version.wProductType);
  }
  EXPECT_EQ(OSNameFromVersion(false, Version(6, 1)), L"UNKNOWN");
}

// Runs the probe under the Windows version that Wine reports for it and
// returns what GetOSName said there.
std::wstring OSNameReportedAs(const wchar_t* wine_version) {
  HKEY key;
  const LONG created = ::RegCreateKeyExW(HKEY_CURRENT_USER,
                                         L"Software\\Wine\\AppDefaults\\os_name_probe.exe", 0,
                                         nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (created != ERROR_SUCCESS) return L"(no key)";
  ::RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(wine_version),
                   static_cast<DWORD>((wcslen(wine_version) + 1) * sizeof(wchar_t)));
  avtest::ScratchFolder scratch(L"osname");
  const std::wstring out = scratch.File(L"name.txt");
  std::wstring command = L"\"" + avtest::ExecutableFolder() + L"os_name_probe.exe\" \"" + out + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  std::wstring name = L"(probe did not run)";
  // Wine's process start has been seen to fail now and then on a loaded
  // machine; the probe is the test's own program, so it is started again
  // (the error is shown when every attempt failed).
  BOOL started = FALSE;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &info);
    if (!started) name = L"(probe did not run: error " + std::to_wstring(::GetLastError()) + L")";
  }
  if (started) {
    ::WaitForSingleObject(info.hProcess, 60000);
    ::CloseHandle(info.hProcess);
    ::CloseHandle(info.hThread);
    const std::string bytes = avtest::ReadFileBytes(out);
    name.assign(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
  }
  ::RegDeleteValueW(key, L"Version");
  ::RegCloseKey(key);
  return name;
}

TEST(GetOSName, VersionsWineReports) {
  struct Case {
    const wchar_t* wine_version;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"win2k", L"Windows 2000"},
      {L"winxp64", L"Windows Server 2003 / Windows XP 64-bit"},
      {L"win2003", L"Windows Server 2003 / Windows XP 64-bit"},
      {L"vista", L"Windows Vista"},
      {L"win2008", L"Windows Vista"},
      {L"win7", L"Windows 7"},
      // The probe has no manifest, so like the installer it declares no
      // later system: Windows 8.1 and 10 report what Windows 8 does.
      {L"win8", L"Windows 8 or later"},
      {L"win81", L"Windows 8 or later"},
      {L"win10", L"Windows 8 or later"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OSNameReportedAs(c.wine_version), c.expected) << c.wine_version;
  }
}

TEST(IsVistaOrLater, TrueOnTheTestPrefix) {
  EXPECT_TRUE(IsVistaOrLater());
  EXPECT_TRUE(IsVistaOrLater());
}

}  // namespace
