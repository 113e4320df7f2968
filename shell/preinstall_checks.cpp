#include "shell/preinstall_checks.h"

#include "engine/file_version.h"
#include "framework/ui_text.h"
#include "registry/uninstall_entry.h"
#include "resources/resource.h"
#include "platform/older_options.h"
#include "shell/exit_codes.h"
#include "platform/error_text.h"
#include "platform/install_log.h"
#include "platform/scoped_handle.h"
#include "platform/number_text.h"

PreinstallSystem& GetPreinstallSystem() {
  static PreinstallSystem system;
  return system;
}

int ShowPreinstallMessage(const std::wstring& text, UINT type, const PreinstallUi& ui) {
  if (ui.pLog != nullptr) ui.pLog->Write(L"message: " + text);
  if (ui.bQuiet) return IDOK;
  const PreinstallSystem& system = GetPreinstallSystem();
  return system.messageBox != nullptr ? system.messageBox(text, type, ui.hOwner)
                                      : AfxMessageBox(text, type, ui.hOwner);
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

DiskSpaceResult CheckDiskSpace(const PreinstallUi& ui, const std::wstring& folder) {
  ULARGE_INTEGER available = {};
  if (!GetPreinstallSystem().getDiskFreeSpaceEx(folder.c_str(), &available, nullptr, nullptr)) {
    if (ui.pLog != nullptr) {
      ui.pLog->Write(L"free space of " + folder + L": undetermined, " + GetErrorText(::GetLastError()));
    }
    return {0, false};
  }
  if (ui.pLog != nullptr) {
    ui.pLog->Write(L"free space of " + folder + L": " + av::DecimalText(available.QuadPart) +
                   L" bytes, needed " + av::DecimalText(static_cast<ULONGLONG>(REQUIRED_FREE_MB) << 20));
  }
  const unsigned free_mb = static_cast<unsigned>(available.QuadPart >> 20);
  if (free_mb >= REQUIRED_FREE_MB) return {1, true};
  ShowPreinstallMessage(FormatResString(IDS_NOT_ENOUGH_SPACE,
                              {av::DecimalText(free_mb), av::DecimalText(REQUIRED_FREE_MB)}),
              MB_OK | MB_ICONINFORMATION, ui);
  return {0, true};
}

int AskUserFromOptions(const OptionMap& options) {
  const auto silent = options.find(L"/S");
  if (silent != options.end() && ::lstrcmpiW(silent->second.c_str(), L"FALSE") == 0) return 0;
  return 1;
}

int CheckInstalledVersion(const PreinstallUi& ui, int ask_user, InstallEndState* end_state) {
  std::wstring installed;
  if (ReadInstalledVersion(&installed) != 1) {
    if (ui.pLog != nullptr) ui.pLog->Write(L"installed version: none recorded");
    return 1;
  }
  if (ui.pLog != nullptr) {
    ui.pLog->Write(L"installed version: " + installed + L", this installer's: " +
                   INSTALLER_PRODUCT_VERSION);
  }
  const int order = CompareVersionText(INSTALLER_PRODUCT_VERSION, installed);
  if (order < 0) {
    ShowPreinstallMessage(FormatResString(IDS_NEWER_INSTALLED, {INSTALLER_PRODUCT_VERSION, installed}), MB_OK,
                ui);
    *end_state = InstallEndState::kNewerInstalled;
    return 0;
  }
  if (ask_user == 1) {
    const std::wstring question =
        order > 0 ? FormatResString(IDS_ASK_UPDATE, {installed, INSTALLER_PRODUCT_VERSION})
                  : FormatResString(IDS_ASK_REINSTALL, {INSTALLER_PRODUCT_VERSION});
    if (ShowPreinstallMessage(question, MB_YESNO | MB_ICONINFORMATION, ui) == IDNO) {
      *end_state = InstallEndState::kUpdateDeclined;
      return 0;
    }
  }
  return 1;
}
