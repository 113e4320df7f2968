// Entry point of the installer.
#include <windows.h>

#include "framework/application.h"
#include "shell/installer_app.h"

namespace {

// Before any other library is loaded: take DLLs from the system folder only
// where Windows supports it, and at least drop the current directory from the
// search path where it does not. Installers are started from download folders,
// where a planted DLL would otherwise run with administrator rights.
void RestrictDllSearch() {
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  using SetDefaultFn = BOOL(WINAPI*)(DWORD);
  using SetDirectoryFn = BOOL(WINAPI*)(LPCWSTR);
  const auto set_default = reinterpret_cast<SetDefaultFn>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (set_default != nullptr && set_default(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  const auto set_directory = reinterpret_cast<SetDirectoryFn>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "SetDllDirectoryW")));
  if (set_directory != nullptr) set_directory(L"");
}

}  // namespace

CRORadazuDeruvirodApp theApp;

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  RestrictDllSearch();
  return AfxWinMain(instance);
}
