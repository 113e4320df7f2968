#include "platform/file_system.h"

#include <shlobj.h>

#include "platform/system_library.h"

bool PathExists(const wchar_t* path) {
  if (path == nullptr || *path == L'\0') return false;
  std::wstring text(path);
  if (text.back() == L'\\') text.pop_back();
  if (text.size() >= 7 && ::CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE,
                                            text.c_str(), 7, L"file://", 7) ==
                               CSTR_EQUAL) {
    text.erase(0, 7);
  }
  return ::GetFileAttributesW(text.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool CreateDirectoryTree(const std::wstring& path) {
  using CreateDirectoryExFn = int(WINAPI*)(HWND, LPCWSTR, const SECURITY_ATTRIBUTES*);
  const av::ScopedLibrary shell = av::LoadSystemLibrary(L"shell32.dll");
  if (!shell) return false;
  const auto create = av::GetLibraryFunction<CreateDirectoryExFn>(shell, "SHCreateDirectoryExW");
  if (create == nullptr) return true;
  const int result = create(nullptr, path.c_str(), nullptr);
  return result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS;
}

namespace {
// Process-wide cache of the temporary folder; filled by the first success.
std::wstring& TempFolderCache() {
  static std::wstring cache;
  return cache;
}
}  // namespace

std::wstring GetTempFolder() {
  std::wstring& cache = TempFolderCache();
  if (!cache.empty()) return cache;
  wchar_t buffer[MAX_PATH];
  const DWORD length = ::GetTempPathW(MAX_PATH, buffer);
  // A path longer than the buffer is not taken: a cut path would name
  // another folder.
  if (length == 0 || length >= MAX_PATH) return std::wstring();
  cache.assign(buffer, length);
  if (cache.back() != L'\\') cache += L'\\';
  return cache;
}

bool IsLocalAbsolutePath(const std::wstring& path) {
  if (path.size() < 3 || path[1] != L':' || path[2] != L'\\') return false;
  const wchar_t drive = path[0];
  return (drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z');
}

void ClearReadOnly(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
}
