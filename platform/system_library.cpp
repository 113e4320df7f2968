#include "platform/system_library.h"

#include <string>

namespace av {

ScopedLibrary LoadSystemLibrary(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return ScopedLibrary();
  std::wstring path(folder, length);
  path += L'\\';
  path += name;
  // The altered search path makes the library's own dependencies resolve
  // from the system folder too.
  return ScopedLibrary(
      ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

}  // namespace av
