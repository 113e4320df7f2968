/*
 * Writes the registry keys of two plug-ins from a fixed table, and later replaces their "Path"
 * values with the real install folder. WritePluginKeys opens or creates each key in the table and
 * sets its string value. WritePluginPaths only opens keys, so it has effect only after
 * WritePluginKeys has run. Each function uses one Vu_Registry object, whose Open and Create report
 * success as 1.
 */
#include "registry/plugin_keys.h"

#include <windows.h>

#include "platform/system_folders.h"
#include "registry/vu_registry.h"

namespace {

constexpr wchar_t kEngineMime[] = L"\\MimeTypes\\application/Arventium9.2-PlugIn";
constexpr wchar_t kLauncherMime[] = L"\\MimeTypes\\application/AvLauncher9.2-PlugIn";
constexpr wchar_t kSuffixes[] = L"\\MimeTypes\\SUFFIXES";

// One table row. The full key is `plugin_key` followed by `sub_key`. Example: ENGINE_PLUGIN_KEY
// plus kSuffixes gives "...,version=9.2\MimeTypes\SUFFIXES".
struct PluginEntry {
  HKEY root;
  const wchar_t* plugin_key;
  const wchar_t* sub_key;  // below the plug-in key; empty for the key itself
  const wchar_t* name;
  const wchar_t* text;  // empty: the key only has to exist
};

// The MIME type names hold a slash, which is an ordinary character in a
// registry key name: each is a single key below "MimeTypes".
const PluginEntry kPluginEntries[] = {
    {HKEY_LOCAL_MACHINE, ENGINE_PLUGIN_KEY, L"", L"Description", L"npArventiumPlugin92.DLL"},
    {HKEY_LOCAL_MACHINE, ENGINE_PLUGIN_KEY, L"", L"Path", L"[INSTALLDIR]npArventiumPlugin92.dll"},
    {HKEY_LOCAL_MACHINE, ENGINE_PLUGIN_KEY, L"", L"ProductName", L"ARVENTIUM"},
    {HKEY_LOCAL_MACHINE, ENGINE_PLUGIN_KEY, kEngineMime, L"Description", L"npArventiumPlugin92.DLL"},
    {HKEY_LOCAL_MACHINE, ENGINE_PLUGIN_KEY, kEngineMime, L"Suffixes", L"*"},
    {HKEY_LOCAL_MACHINE, ENGINE_PLUGIN_KEY, kSuffixes, L"", L""},
    {HKEY_LOCAL_MACHINE, LAUNCHER_PLUGIN_KEY, L"", L"Description", L"npAVLauncherPlugin92.DLL"},
    {HKEY_LOCAL_MACHINE, LAUNCHER_PLUGIN_KEY, L"", L"Path", L"[INSTALLDIR]npAVLauncherPlugin92.dll"},
    {HKEY_LOCAL_MACHINE, LAUNCHER_PLUGIN_KEY, L"", L"ProductName", L"ArventiumLauncher Plugin"},
    {HKEY_LOCAL_MACHINE, LAUNCHER_PLUGIN_KEY, kLauncherMime, L"Description", L"npAVLauncherPlugin92.DLL"},
    {HKEY_LOCAL_MACHINE, LAUNCHER_PLUGIN_KEY, kLauncherMime, L"Suffixes", L"*"},
    {HKEY_LOCAL_MACHINE, LAUNCHER_PLUGIN_KEY, kSuffixes, L"", L""},
};

// Does nothing when the key cannot be opened. The length passed is the character count without the
// terminator.
void SetPluginPath(Vu_Registry* registry, const wchar_t* key, const std::wstring& path) {
  if (registry->Open(KEY_ALL_ACCESS, HKEY_LOCAL_MACHINE, key) == 1) {
    registry->SetString(L"Path", path.c_str(), static_cast<int>(path.size()));
  }
}

}  // namespace

void WritePluginKeys() {
  Vu_Registry registry;
  for (const PluginEntry& entry : kPluginEntries) {
    const std::wstring key = std::wstring(entry.plugin_key) + entry.sub_key;
    // Create is tried only when Open fails. A row whose key can be neither opened nor created is
    // skipped silently.
    if (registry.Open(KEY_ALL_ACCESS, entry.root, key.c_str()) != 1 &&
        registry.Create(entry.root, key.c_str()) != 1) {
      continue;
    }
    // Rows with empty text, the two SUFFIXES keys, only make sure the key exists.
    if (entry.text[0] != L'\0') registry.SetString(entry.name, entry.text, -1);
    // The same object is reused for the next row, so each key is closed before the next Open.
    registry.Close();
  }
}

void WritePluginPaths(const std::wstring& program_files) {
  // Example: "D:\Apps" gives "D:\Apps\" + INSTALL_SUB_PATH + "\".
  const std::wstring folder = program_files + L'\\' + INSTALL_SUB_PATH + L'\\';
  Vu_Registry registry;
  SetPluginPath(&registry, ENGINE_PLUGIN_KEY, folder + L"npArventiumPlugin92.dll");
  SetPluginPath(&registry, LAUNCHER_PLUGIN_KEY, folder + L"npAVLauncherPlugin92.dll");
  registry.Close();
}

bool PluginKeyExists(const wchar_t* key) {
  Vu_Registry registry;
  // Existence means only that Open with KEY_READ returns 1.
  return registry.Open(KEY_READ, HKEY_LOCAL_MACHINE, key) == 1;
}
