/*
 * Deletes a key of HKEY_LOCAL_MACHINE together with its subtree, depth first. The first pass runs
 * in the process's own registry view. A second pass runs in the 64-bit view, but only when
 * RegDeleteKeyExW can be found in advapi32. A key that is already missing counts as deleted.
 */
#include "registry/key_tree_deletion.h"

#include <vector>

#include "platform/system_library.h"
#include "registry/scoped_key.h"

namespace {

using RegDeleteKeyExFn = LONG(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);

// Deletes `key` of HKEY_LOCAL_MACHINE with everything below it in the
// registry view `view` (0: the process's own).
LONG DeleteKeyTree(const std::wstring& key, REGSAM view, RegDeleteKeyExFn delete_key_ex) {
  {
    HKEY opened = nullptr;
    LONG status = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | view, &opened);
    if (status != ERROR_SUCCESS) return status;
    const av::ScopedRegistryKey owner(opened);
    // Subkey names are collected before any deletion, because deleting during enumeration would
    // shift the indices that RegEnumKeyExW walks.
    std::vector<std::wstring> children;
    for (DWORD i = 0;; ++i) {
      wchar_t name[256];
      DWORD length = 256;
      status = ::RegEnumKeyExW(opened, i, name, &length, nullptr, nullptr, nullptr, nullptr);
      // Enumeration ends at the first non-success status, normally ERROR_NO_MORE_ITEMS.
      if (status != ERROR_SUCCESS) break;
      children.emplace_back(name, length);
    }
    for (const std::wstring& child : children) {
      status = DeleteKeyTree(key + L'\\' + child, view, delete_key_ex);
      // A child that has vanished in the meantime is skipped; any other error stops the whole
      // deletion.
      if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return status;
    }
  }
  // The inner scope has already flushed and closed the handle. Without RegDeleteKeyExW, `view` is
  // ignored and RegDeleteKeyW acts in the process's own view.
  return delete_key_ex != nullptr ? delete_key_ex(HKEY_LOCAL_MACHINE, key.c_str(), view, 0)
                                  : ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
}

}  // namespace

DWORD DeleteMachineKeyTree(const std::wstring& key) {
  const av::ScopedLibrary advapi = av::LoadSystemLibrary(L"advapi32.dll");
  const auto delete_key_ex = av::GetLibraryFunction<RegDeleteKeyExFn>(advapi, "RegDeleteKeyExW");
  LONG status = DeleteKeyTree(key, 0, delete_key_ex);
  // Example: a key that exists only in the 64-bit view gives ERROR_FILE_NOT_FOUND on the first
  // pass, and the second pass then deletes it.
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) {
    status = delete_key_ex != nullptr ? DeleteKeyTree(key, KEY_WOW64_64KEY, delete_key_ex)
                                      : ERROR_SUCCESS;
  }
  // Not finding the key on the last pass means it is gone, so the result is success.
  return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : static_cast<DWORD>(status);
}
