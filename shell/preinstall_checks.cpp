#include "shell/preinstall_checks.h"

#include "framework/ui_text.h"
#include "platform/scoped_handle.h"
#include "resources/resource.h"

PreinstallSystem& GetPreinstallSystem() {
  static PreinstallSystem system;
  return system;
}

namespace {
int ShowMessage(const std::wstring& text, UINT type, HWND owner) {
  const PreinstallSystem& system = GetPreinstallSystem();
  return system.messageBox != nullptr ? system.messageBox(text, type, owner)
                                      : AfxMessageBox(text, type, owner);
}
}  // namespace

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
  ShowMessage(FormatResString(IDS_NOT_ENOUGH_SPACE,
                              {std::to_wstring(free_mb), std::to_wstring(REQUIRED_FREE_MB)}),
              MB_OK | MB_ICONINFORMATION, owner);
  return {0, true};
}
