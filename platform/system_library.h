// Loading system DLLs at run time from the system folder only.
#pragma once

#include <string>
#include <vector>

#include "platform/scoped_handle.h"

namespace av {

// Loads `name` (for example L"version.dll") from the Windows system folder by
// full path, never from the executable's folder or the current directory,
// where a planted copy would run with the installer's rights. Invalid on
// failure; the reason stays in the thread's last error.
ScopedLibrary LoadSystemLibrary(const wchar_t* name);

// How far RestrictDllSearch got on this system.
enum class DllSearchRestriction {
  kSystemFolderOnly,         // SetDefaultDllDirectories took the system folder alone
  kCurrentDirectoryRemoved,  // only SetDllDirectoryW(L"") was there, or it alone worked
  kUnchanged,                // neither exists or both failed
};

// Restricts the process's DLL search to the system folder where Windows
// supports it (SetDefaultDllDirectories), and at least drops the current
// directory from it where it does not. Called first thing at start-up.
DllSearchRestriction RestrictDllSearch();

// Loads the system folder's copies of the libraries that system DLLs bring
// in by name only when first needed (a theme library's drawing helpers, for
// instance), and keeps them loaded while the result lives. A library that is
// already loaded is found by its name, so no later load by name can reach a
// planted copy, whatever search order the loader of the day applies to those
// late loads, which may look in the executable's folder for a system DLL's
// own imports although the search is limited to the system folder.
// The version reader and the cryptographic provider, which the run loads for
// every file, are among them and are thereby loaded once. Names the system
// folder lacks are skipped.
std::vector<ScopedLibrary> PinSystemLibraries();

// Adds `folder` to the process's DLL search for the life of the object, so
// that a library loaded from there finds its siblings by name; afterwards
// the search is restricted to the system folder again.
class DllSearchScope {
 public:
  explicit DllSearchScope(const std::wstring& folder);
  ~DllSearchScope();
  DllSearchScope(const DllSearchScope&) = delete;
  DllSearchScope& operator=(const DllSearchScope&) = delete;

 private:
  void* cookie_ = nullptr;   // from AddDllDirectory, where it exists
  bool dll_directory_set_ = false;  // SetDllDirectoryW was used instead
};

// Looks up `symbol` in `library` as a function pointer of type Fn.
template <typename Fn>
Fn GetLibraryFunction(const ScopedLibrary& library, const char* symbol) {
  if (!library) return nullptr;
  return reinterpret_cast<Fn>(
      reinterpret_cast<void*>(::GetProcAddress(library.Get(), symbol)));
}

// A kernel32 function that not every Windows version has, or null; kernel32
// is always loaded, so looking it up loads nothing.
template <typename Fn>
Fn KernelFunction(const char* name) {
  return reinterpret_cast<Fn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), name)));
}

}  // namespace av
