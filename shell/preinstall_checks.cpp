#include "shell/preinstall_checks.h"

#include "engine/file_version.h"
#include "framework/ui_text.h"
#include "registry/vu_registry.h"
#include "shell/command_line.h"
#include "shell/exit_codes.h"
#include "platform/scoped_handle.h"

PreinstallSystem& GetPreinstallSystem() {
  static PreinstallSystem system;
  return system;
}

int ShowPreinstallMessage(const std::wstring& text, UINT type, HWND owner) {
  const PreinstallSystem& system = GetPreinstallSystem();
  return system.messageBox != nullptr ? system.messageBox(text, type, owner)
                                      : AfxMessageBox(text, type, owner);
}

int CheckAdministrator() {
  SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
  PSID sid = nullptr;
  if (!::AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &sid)) {
    return 0;
  }
  const av::ScopedSid admins(sid);
  BOOL member = FALSE;
  if (!GetPreinstallSystem().checkTokenMembership(nullptr, admins.Get(), &member)) return 0;
  return member ? 1 : 0;
}

DiskSpaceResult CheckDiskSpace(HWND owner, const std::wstring& folder) {
  ULARGE_INTEGER available = {};
  if (!GetPreinstallSystem().getDiskFreeSpaceEx(folder.c_str(), &available, nullptr, nullptr)) {
    return {0, false};
  }
  const unsigned free_mb = static_cast<unsigned>(available.QuadPart >> 20);
  if (free_mb >= REQUIRED_FREE_MB) return {1, true};
  ShowPreinstallMessage(FormatResString(IDS_NOT_ENOUGH_SPACE,
                              {std::to_wstring(free_mb), std::to_wstring(REQUIRED_FREE_MB)}),
              MB_OK | MB_ICONINFORMATION, owner);
  return {0, true};
}

int AskUserFromCommandLine(const std::wstring& command_line) {
  OptionMap options;
  ParseCommandLine(&options, command_line);
  const auto silent = options.find(L"/S");
  if (silent != options.end() && ::lstrcmpiW(silent->second.c_str(), L"FALSE") == 0) return 0;
  return 1;
}

int CheckInstalledVersion(HWND owner, int ask_user, InstallEndState* end_state) {
  wchar_t installed[256] = L"";
  {
    Vu_Registry key;
    if (key.Open(KEY_ALL_ACCESS, HKEY_LOCAL_MACHINE, UNINSTALL_KEY) != 1) return 1;
    DWORD size = 256;
    if (key.QueryString(L"DisplayVersion", installed, &size) != 1) return 1;
  }
  const int order = CompareVersionText(INSTALLER_PRODUCT_VERSION, installed);
  if (order < 0) {
    ShowPreinstallMessage(FormatResString(IDS_NEWER_INSTALLED, {INSTALLER_PRODUCT_VERSION, installed}), MB_OK,
                owner);
    *end_state = InstallEndState::kNewerInstalled;
    return 0;
  }
  if (ask_user == 1) {
    const std::wstring question =
        order > 0 ? FormatResString(IDS_ASK_UPDATE, {installed, INSTALLER_PRODUCT_VERSION})
                  : FormatResString(IDS_ASK_REINSTALL, {INSTALLER_PRODUCT_VERSION});
    if (ShowPreinstallMessage(question, MB_YESNO | MB_ICONINFORMATION, owner) == IDNO) {
      *end_state = InstallEndState::kUpdateDeclined;
      return 0;
    }
  }
  return 1;
}
