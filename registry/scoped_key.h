// Move-only owner of an open registry key.
#pragma once

#include <windows.h>

#include "platform/scoped_handle.h"

namespace av {

// Every key is flushed before it is closed, also one that was only read, so
// that what the installer wrote is on disk before it reports success.
struct RegistryKeyTraits {
  using Type = HKEY;
  static Type Invalid() { return nullptr; }
  static void Free(Type key) {
    ::RegFlushKey(key);
    ::RegCloseKey(key);
  }
};

using ScopedRegistryKey = ScopedResource<RegistryKeyTraits>;

}  // namespace av
