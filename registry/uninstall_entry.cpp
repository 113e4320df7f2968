#include "registry/uninstall_entry.h"

#include <shlwapi.h>

#include <cstdio>
#include <cwchar>
#include <iterator>
#include <map>
#include <string>

#include "platform/system_folders.h"
#include "registry/vu_registry.h"
#include "platform/number_text.h"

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

// One value of the entry: a text (REG_SZ) or a number (REG_DWORD).
struct EntryValue {
  std::wstring strText;
  DWORD dwNumber = 0;
  bool bNumber = false;
};
EntryValue Text(std::wstring text) { return {std::move(text), 0, false}; }
EntryValue Number(DWORD number) { return {std::wstring(), number, true}; }

// The first two numbers of the product version ("9.2.0.131": 9 and 2).
void ProductVersionNumbers(DWORD* major, DWORD* minor) {
  const wchar_t* text = INSTALLER_PRODUCT_VERSION;
  wchar_t* end = nullptr;
  *major = std::wcstoul(text, &end, 10);
  *minor = *end == L'.' ? std::wcstoul(end + 1, nullptr, 10) : 0;
}

// Today's local date as Add/Remove Programs reads InstallDate: yyyymmdd.
std::wstring TodayAsInstallDate() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  return av::DecimalText(now.wYear, 4) + av::DecimalText(now.wMonth, 2) + av::DecimalText(now.wDay, 2);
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

int WriteUninstallEntry(const std::wstring& install_directory, const UninstallTexts& texts, DWORD size_kib) {
  DWORD major = 0, minor = 0;
  ProductVersionNumbers(&major, &minor);
  const std::wstring& folder = install_directory;
  // Value name to value; std::map keeps them in ordinal name order, the
  // order they are written in.
  const std::map<std::wstring, EntryValue> values = {
      {L"DisplayIcon", Text(folder + L'\\' + ENGINE_FILE_NAME)},
      {L"DisplayName", Text(texts.strDisplayName)},
      {L"DisplayVersion", Text(INSTALLER_PRODUCT_VERSION)},
      {L"EstimatedSize", Number(size_kib)},
      {L"HelpLink", Text(texts.strHelpLink)},
      {L"HelpTelephone", Text(texts.strHelpTelephone)},
      {L"InstallDate", Text(TodayAsInstallDate())},
      {L"InstallLocation", Text(folder)},
      {L"NoModify", Number(1)},
      {L"NoRepair", Number(1)},
      {L"Publisher", Text(texts.strPublisher)},
      {L"UninstallString", Text(L'"' + folder + L'\\' + UNINSTALLER_FILE_NAME + L'"')},
      {L"VersionMajor", Number(major)},
      {L"VersionMinor", Number(minor)},
  };
  ::SHDeleteKeyW(HKEY_LOCAL_MACHINE, UNINSTALL_KEY);
  Vu_Registry registry;
  // The key survives the delete when the deletion failed or when it exists
  // only in the 64-bit view; it then gets the values all the same, so that
  // the recorded version is never stale.
  if (registry.Open(KEY_ALL_ACCESS, HKEY_LOCAL_MACHINE, UNINSTALL_KEY) != 1 &&
      registry.Create(HKEY_LOCAL_MACHINE, UNINSTALL_KEY) != 1) {
    return 0;
  }
  for (const auto& [name, value] : values) {
    if (value.bNumber) {
      registry.SetDWORD(name.c_str(), value.dwNumber);
    } else {
      registry.SetString(name.c_str(), value.strText.c_str(), static_cast<int>(value.strText.size()));
    }
  }
  registry.Close();
  return 1;
}
