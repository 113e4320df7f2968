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

namespace {

// The folder the system takes as temporary when GetTempPathW refuses it
// (some versions refuse one that is too long rather than give its length):
// the first of TMP and TEMP that is set. Only to name it.
std::wstring NamedTempFolder() {
  for (const wchar_t* name : {L"TMP", L"TEMP"}) {
    const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (size <= 1) continue;
    std::wstring value(size, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(name, value.data(), size);
    if (length == 0 || length >= size) continue;
    value.resize(length);
    return value;
  }
  return std::wstring();
}

}  // namespace

DWORD ReadTempFolder(std::wstring* folder) {
  folder->clear();
  DWORD size = MAX_PATH + 1;
  for (;;) {
    std::wstring buffer(size, L'\0');
    const DWORD length = ::GetTempPathW(size, buffer.data());
    if (length == 0) {
      const DWORD error = ::GetLastError();
      *folder = NamedTempFolder();
      if (!folder->empty() && folder->back() != L'\\') *folder += L'\\';
      return error != ERROR_SUCCESS ? error : ERROR_PATH_NOT_FOUND;
    }
    if (length < size) {
      buffer.resize(length);
      *folder = buffer;
      break;
    }
    size = length + 1;  // the whole path, to name it
  }
  if (folder->back() != L'\\') *folder += L'\\';
  // Its private folder and the names below it would lie beyond MAX_PATH,
  // which the runtime package and many system calls do not take; a cut
  // path would name another folder.
  return folder->size() >= MAX_PATH ? ERROR_FILENAME_EXCED_RANGE : ERROR_SUCCESS;
}

std::wstring GetTempFolder() {
  std::wstring& cache = TempFolderCache();
  if (!cache.empty()) return cache;
  std::wstring folder;
  if (ReadTempFolder(&folder) == ERROR_SUCCESS) cache = folder;
  return cache;
}

bool IsLocalAbsolutePath(const std::wstring& path) {
  if (path.size() < 3 || path[1] != L':' || path[2] != L'\\') return false;
  const wchar_t drive = path[0];
  return (drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z');
}

void ClearReadOnly(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  // A folder or a link keeps its attribute: only a plain file is cleared.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
      !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
}
