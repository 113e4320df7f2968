#include "platform/system_library.h"

namespace av {
namespace {

using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
using SetDllDirectoryFn = BOOL(WINAPI*)(LPCWSTR);
using AddDllDirectoryFn = void*(WINAPI*)(LPCWSTR);
using RemoveDllDirectoryFn = BOOL(WINAPI*)(void*);

}  // namespace

std::vector<ScopedLibrary> PinSystemLibraries() {
  // The libraries that a GUI program's system DLLs load late, by name.
  static const wchar_t* const kLateLoaded[] = {
      L"version.dll", L"shfolder.dll", L"uxtheme.dll",  L"dwmapi.dll",   L"cryptbase.dll",
      L"profapi.dll", L"userenv.dll",  L"msimg32.dll",  L"winmm.dll",    L"wtsapi32.dll",
      L"propsys.dll", L"secur32.dll",  L"rsaenh.dll",   L"apphelp.dll",  L"ntmarta.dll"};
  std::vector<ScopedLibrary> pinned;
  for (const wchar_t* name : kLateLoaded) {
    ScopedLibrary library = LoadSystemLibrary(name);
    if (library) pinned.push_back(std::move(library));
  }
  return pinned;
}

DllSearchRestriction RestrictDllSearch() {
  const auto set_default = KernelFunction<SetDefaultDllDirectoriesFn>("SetDefaultDllDirectories");
  if (set_default != nullptr && set_default(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    return DllSearchRestriction::kSystemFolderOnly;
  }
  const auto set_directory = KernelFunction<SetDllDirectoryFn>("SetDllDirectoryW");
  if (set_directory != nullptr && set_directory(L"")) return DllSearchRestriction::kCurrentDirectoryRemoved;
  return DllSearchRestriction::kUnchanged;
}

DllSearchScope::DllSearchScope(const std::wstring& folder) {
  const auto add = KernelFunction<AddDllDirectoryFn>("AddDllDirectory");
  const auto set_default = KernelFunction<SetDefaultDllDirectoriesFn>("SetDefaultDllDirectories");
  if (add != nullptr && set_default != nullptr) {
    cookie_ = add(folder.c_str());
    if (cookie_ != nullptr) {
      set_default(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS);
      return;
    }
  }
  const auto set_directory = KernelFunction<SetDllDirectoryFn>("SetDllDirectoryW");
  if (set_directory != nullptr) dll_directory_set_ = set_directory(folder.c_str()) != FALSE;
}

DllSearchScope::~DllSearchScope() {
  if (cookie_ != nullptr) {
    KernelFunction<SetDefaultDllDirectoriesFn>("SetDefaultDllDirectories")(
        LOAD_LIBRARY_SEARCH_SYSTEM32);
    KernelFunction<RemoveDllDirectoryFn>("RemoveDllDirectory")(cookie_);
  }
  if (dll_directory_set_) RestrictDllSearch();
}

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
