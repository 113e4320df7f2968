#include "platform/system_folders.h"

#include <shlobj.h>

#include "platform/file_system.h"
#include "platform/os_info.h"
#include "platform/system_library.h"

namespace {

// Process-wide cache of the LocalLow folder; once filled it ends with a backslash.
std::wstring& LocalLowCache() {
  static std::wstring cache;
  return cache;
}

void AppendBackslash(std::wstring* path) {
  if (!path->empty() && path->back() != L'\\') *path += L'\\';
}

// {A520A1A4-1780-4FF6-BD18-167343C5AF16}
const GUID kFolderIdLocalAppDataLow = {
    0xA520A1A4, 0x1780, 0x4FF6, {0xBD, 0x18, 0x16, 0x73, 0x43, 0xC5, 0xAF, 0x16}};

// Fills the cache from SHGetKnownFolderPath; false when shell32 cannot be loaded.
bool QueryKnownLocalLow() {
  using KnownFolderFn = HRESULT(WINAPI*)(REFGUID, DWORD, HANDLE, PWSTR*);
  const av::ScopedLibrary shell = av::LoadSystemLibrary(L"shell32.dll");
  if (!shell) return false;
  const auto known = av::GetLibraryFunction<KnownFolderFn>(shell, "SHGetKnownFolderPath");
  if (known != nullptr) {
    PWSTR path = nullptr;
    const HRESULT result = known(kFolderIdLocalAppDataLow, 0, nullptr, &path);
    const av::ScopedCoTaskMemory owner(path);
    if (SUCCEEDED(result) && path != nullptr) LocalLowCache() = path;
  }
  return true;
}

}  // namespace

std::wstring GetUserProfileFolder() {
  using ProfileDirectoryFn = BOOL(WINAPI*)(HANDLE, LPWSTR, LPDWORD);
  const av::ScopedLibrary userenv = av::LoadSystemLibrary(L"userenv.dll");
  const auto query = av::GetLibraryFunction<ProfileDirectoryFn>(userenv, "GetUserProfileDirectoryW");
  HANDLE raw_token = nullptr;
  if (query == nullptr || !::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw_token)) {
    return std::wstring();
  }
  const av::ScopedHandle token(raw_token);
  DWORD size = MAX_PATH;
  std::wstring path(size, L'\0');
  if (!query(token.Get(), &path[0], &size)) {
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::wstring();
    path.assign(size, L'\0');
    if (!query(token.Get(), &path[0], &size)) return std::wstring();
  }
  path.resize(::wcsnlen(path.c_str(), path.size()));
  if (path.size() > 3 && path.back() == L'\\') path.pop_back();
  return IsLocalAbsolutePath(path) ? path : std::wstring();
}

std::wstring GetProgramFilesFolder(HWND owner) {
  wchar_t buffer[MAX_PATH] = L"";
  if (FAILED(::SHGetFolderPathW(owner, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, buffer))) {
    return std::wstring();
  }
  return buffer;
}

std::wstring GetInstallDirectory(const std::wstring& program_files) {
  return program_files + L'\\' + INSTALL_SUB_PATH;
}

bool GetSpecialFolder(int csidl) {
  using SpecialFolderFn = BOOL(WINAPI*)(HWND, LPWSTR, int, BOOL);
  av::ScopedLibrary library = av::LoadSystemLibrary(L"shfolder.dll");
  if (!library) library = av::LoadSystemLibrary(L"shell32.dll");
  if (!library) return false;
  auto query = av::GetLibraryFunction<SpecialFolderFn>(library, "SHGetSpecialFolderPathW");
  if (query == nullptr) {
    library = av::LoadSystemLibrary(L"shell32.dll");
    query = av::GetLibraryFunction<SpecialFolderFn>(library, "SHGetSpecialFolderPathW");
  }
  wchar_t buffer[MAX_PATH] = L"";
  const bool found = query != nullptr && query(nullptr, buffer, csidl, FALSE) != FALSE;
  std::wstring path(buffer);
  AppendBackslash(&path);
  LocalLowCache() = path;
  return found;
}

std::wstring GetLocalLowFolder() {
  std::wstring& cache = LocalLowCache();
  if (!cache.empty()) return cache;
  if (IsVistaOrLater() && !QueryKnownLocalLow()) return std::wstring();
  if (cache.empty() && !GetSpecialFolder(CSIDL_LOCAL_APPDATA) && GetSpecialFolder(CSIDL_PROFILE)) {
    cache += IsVistaOrLater() ? L"LocalLow\\" : L"Local Settings\\Application Data\\";
  }
  // With no source at all there is no folder: return empty rather than a
  // relative path that would resolve against the current directory.
  if (cache.empty()) return std::wstring();
  AppendBackslash(&cache);
  CreateDirectoryTree(cache);
  return cache;
}
