#include "registry/uninstall_entry.h"

#include <shlwapi.h>

#include <iterator>
#include <map>
#include <string>

#include "platform/system_folders.h"
#include "registry/vu_registry.h"

namespace {

// Installed files whose use other products may share, in counting order.
constexpr const wchar_t* kSharedFiles[] = {
    ENGINE_FILE_NAME,
    L"npArventiumPlugin92.dll",
    L"ArventiumAX92.dll",
};

constexpr bool EndsWith(const wchar_t* text, size_t text_length, const wchar_t* tail,
                        size_t tail_length) {
  if (tail_length > text_length) return false;
  for (size_t i = 0; i < tail_length; ++i) {
    if (text[text_length - tail_length + i] != tail[i]) return false;
  }
  return true;
}
static_assert(EndsWith(UNINSTALL_KEY, std::size(UNINSTALL_KEY), PRODUCT_CODE,
                       std::size(PRODUCT_CODE)),
              "the uninstall key is named by the product code");

// Value name to text; std::map keeps them in ordinal name order, the order
// they are written in.
std::map<std::wstring, std::wstring> CollectUninstallValues(const std::wstring& folder, const UninstallTexts& texts) {
  return {
      {L"DisplayName", texts.strDisplayName},
      {L"DisplayVersion", INSTALLER_PRODUCT_VERSION},
      {L"Publisher", texts.strPublisher},
      {L"HelpLink", texts.strHelpLink},
      {L"HelpTelephone", texts.strHelpTelephone},
      {L"InstallLocation", folder},
      {L"UninstallString", folder + L'\\' + UNINSTALLER_FILE_NAME},
      {L"DisplayIcon", folder + L'\\' + ENGINE_FILE_NAME},
  };
}

}  // namespace

int IsUninstallEntryPresent() {
  Vu_Registry registry;
  const int opened = registry.Open(KEY_ALL_ACCESS, HKEY_LOCAL_MACHINE, UNINSTALL_KEY);
  registry.Close();
  return opened;
}

void AddSharedDllReferences(const std::wstring& install_directory) {
  const std::wstring prefix = install_directory + L'\\';
  Vu_Registry registry;
  if (registry.Open(KEY_ALL_ACCESS, HKEY_LOCAL_MACHINE, SHARED_DLLS_KEY) != 1 &&
      registry.Create(HKEY_LOCAL_MACHINE, SHARED_DLLS_KEY) != 1) {
    return;
  }
  for (const wchar_t* file : kSharedFiles) {
    const std::wstring name = prefix + file;
    DWORD count = 0;
    registry.QueryDWORD(name.c_str(), &count);
    registry.SetDWORD(name.c_str(), count + 1);
  }
  registry.Close();
}

int ReadInstalledVersion(std::wstring* version) {
  wchar_t text[256] = L"";
  Vu_Registry key;
  DWORD size = 256;
  if (key.Open(KEY_ALL_ACCESS, HKEY_LOCAL_MACHINE, UNINSTALL_KEY) != 1 ||
      key.QueryString(L"DisplayVersion", text, &size) != 1) {
    return 0;
  }
  *version = text;
  return 1;
}

int WriteUninstallEntry(const std::wstring& install_directory, const UninstallTexts& texts) {
  const auto values = CollectUninstallValues(install_directory, texts);
  ::SHDeleteKeyW(HKEY_LOCAL_MACHINE, UNINSTALL_KEY);
  Vu_Registry registry;
  // The key survives the delete when the deletion failed or when it exists
  // only in the 64-bit view; it then gets the values all the same, so that
  // the recorded version is never stale.
  if (registry.Open(KEY_ALL_ACCESS, HKEY_LOCAL_MACHINE, UNINSTALL_KEY) != 1 &&
      registry.Create(HKEY_LOCAL_MACHINE, UNINSTALL_KEY) != 1) {
    return 0;
  }
  for (const auto& [name, text] : values) {
    registry.SetString(name.c_str(), text.c_str(), static_cast<int>(text.size()));
  }
  registry.Close();
  return 1;
}
