#include "engine/install_file_table.h"

#include "platform/system_folders.h"

InstallFileTable& GetInstallFileTable() {
  static InstallFileTable table = {{
      {179, FILE_KIND_DOCUMENT, L"OpenSource License.txt", INSTALL_SUB_PATH, L"Uax", L"", 0},
      {185, FILE_KIND_LIBRARY, L"AvBasicLib92.dll", INSTALL_SUB_PATH, L"Uvx", L"", 0},
      {186, FILE_KIND_LIBRARY, L"AvClassLib92.dll", INSTALL_SUB_PATH, L"Uvx", L"", 0},
      {187, FILE_KIND_LIBRARY, L"AvHttpLib92.dll", INSTALL_SUB_PATH, L"Uvx", L"", 0},
      {188, FILE_KIND_LIBRARY, L"AvMemPoolLib92.dll", INSTALL_SUB_PATH, L"Uvx", L"", 0},
      {133, FILE_KIND_PROGRAM, L"Arventium.exe", INSTALL_SUB_PATH, L"Uvx", L"", 0},
      {190, FILE_KIND_LIBRARY, L"ArventiumLib92.dll", INSTALL_SUB_PATH, L"Uvx", L"", 0},
      {193, FILE_KIND_LIBRARY, L"npAVLauncherPlugin92.dll", INSTALL_SUB_PATH, L"Uvx", L"", 0},
      {184, FILE_KIND_LIBRARY, L"npArventiumPlugin92.dll", INSTALL_SUB_PATH, L"Uvx", L"", 0},
      {189, FILE_KIND_LIBRARY, L"ArventiumAX92.dll", INSTALL_SUB_PATH, L"Uv+", L"", 0},
      {171, FILE_KIND_PROGRAM, L"AVEngineUninstaller.exe", INSTALL_SUB_PATH, L"Uax", L"", 0},
      {172, FILE_KIND_LIBRARY, L"gdiplus.dll", INSTALL_SUB_PATH, L"Uox", L"Windows 2000", 0},
      {176, FILE_KIND_THEME, L"default.avtheme", INSTALL_SUB_PATH, L"Uax", L"", 0},
      {177, FILE_KIND_RUNTIME_PACKAGE, L"vcredist_x86.exe", INSTALL_SUB_PATH, L"Uax", L"", 0},
      {192, FILE_KIND_PLUGIN_REGISTRATION, L"plugin.reg", INSTALL_SUB_PATH, L"Ua?", L"", 0},
  }};
  return table;
}

InstallAction DecodeAction(const wchar_t* action) {
  InstallAction decoded = {false, InstallRule::kAlways, false};
  if (action == nullptr || action[0] == L'\0') return decoded;
  decoded.bHandled = action[0] == L'U';
  switch (action[1]) {
    case L'v': decoded.rule = InstallRule::kNewerVersion; break;
    case L'd': decoded.rule = InstallRule::kNewerTime; break;
    case L'b': decoded.rule = InstallRule::kNewerVersionAndTime; break;
    case L'o': decoded.rule = InstallRule::kOsCondition; break;
    default: break;
  }
  if (action[1] != L'\0') decoded.bRegistersServer = action[2] == L'+';
  return decoded;
}
