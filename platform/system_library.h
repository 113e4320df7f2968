// Loading system DLLs at run time from the system folder only.
#pragma once

#include "platform/scoped_handle.h"

namespace av {

// Loads `name` (for example L"version.dll") from the Windows system folder by
// full path, never from the executable's folder or the current directory,
// where a planted copy would run with the installer's rights. Invalid on
// failure; the reason stays in the thread's last error.
ScopedLibrary LoadSystemLibrary(const wchar_t* name);

// Looks up `symbol` in `library` as a function pointer of type Fn.
template <typename Fn>
Fn GetLibraryFunction(const ScopedLibrary& library, const char* symbol) {
  if (!library) return nullptr;
  return reinterpret_cast<Fn>(
      reinterpret_cast<void*>(::GetProcAddress(library.Get(), symbol)));
}

}  // namespace av
