#include "setupinfo/shortcut_places.h"

#include <windows.h>
#include <shlobj.h>

#include <cwchar>

#include "platform/held_folder.h"
#include "platform/scoped_handle.h"
#include "platform/system_folders.h"
#include "setupinfo/shortcut_entry_check.h"

namespace {

// The Startup folder's places below a profile: Vista and later, then the
// older layout.
const wchar_t* const STARTUP_BELOW_PROFILE[] = {
    L"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup",
    L"\\Start Menu\\Programs\\Startup"};

std::wstring ShellFolder(int csidl, DWORD type) {
  wchar_t path[MAX_PATH] = L"";
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, type, path))) return L"";
  return path;
}

// Where `path` really leads: the final path of the folder opened through
// any links on the way; the path itself when it cannot be opened.
std::wstring FinalPathOf(const std::wstring& path) {
  const av::ScopedFileHandle folder(::CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  std::wstring final_path;
  if (!folder || av::GetFinalPath(folder.Get(), &final_path) != ERROR_SUCCESS) return WithoutTrailingBackslash(path);
  return WithoutTrailingBackslash(final_path);
}

void AddPlace(const std::wstring& path, std::vector<std::wstring>* places) {
  if (path.empty()) return;
  places->push_back(FinalPathOf(path));
}

}  // namespace

bool IsAtOrBelow(const std::wstring& path, const std::wstring& root) {
  if (root.empty() || path.size() < root.size() || _wcsnicmp(path.c_str(), root.c_str(), root.size()) != 0) {
    return false;
  }
  return path.size() == root.size() || path[root.size()] == L'\\' || root.back() == L'\\';
}

ShortcutPlaces FindShortcutPlaces() {
  ShortcutPlaces places;
  const std::wstring profile = GetUserProfileFolder();
  AddPlace(profile, &places.user_roots);
  // The all-users folders are the machine's, out of the user's reach.
  AddPlace(ShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY, SHGFP_TYPE_CURRENT), &places.all_users_roots);
  AddPlace(ShellFolder(CSIDL_COMMON_STARTMENU, SHGFP_TYPE_CURRENT), &places.all_users_roots);

  for (const int csidl : {CSIDL_STARTUP, CSIDL_ALTSTARTUP, CSIDL_COMMON_STARTUP, CSIDL_COMMON_ALTSTARTUP}) {
    AddPlace(ShellFolder(csidl, SHGFP_TYPE_CURRENT), &places.startups);
    AddPlace(ShellFolder(csidl, SHGFP_TYPE_DEFAULT), &places.startups);
  }
  if (!profile.empty()) {
    for (const wchar_t* below : STARTUP_BELOW_PROFILE) AddPlace(profile + below, &places.startups);
  }
  return places;
}

ShortcutPlaceKind ShortcutPlaceOf(const ShortcutPlaces& places, const std::wstring& final_path) {
  const std::wstring path = WithoutTrailingBackslash(final_path);
  for (const std::wstring& startup : places.startups) {
    if (IsAtOrBelow(path, startup)) return ShortcutPlaceKind::kNone;
  }
  for (const std::wstring& root : places.user_roots) {
    if (IsAtOrBelow(path, root)) return ShortcutPlaceKind::kUser;
  }
  for (const std::wstring& root : places.all_users_roots) {
    if (IsAtOrBelow(path, root)) return ShortcutPlaceKind::kAllUsers;
  }
  return ShortcutPlaceKind::kNone;
}
