// What the command line asks of the shortcut refresh.
#pragma once

#include <string>

#include "platform/older_options.h"

// What the command line asks of the refresh, read once from its options.
struct ShortcutRefreshOptions {
  bool bRefresh = false;   // "-US" with "true" in any letter case
  std::wstring strKey;     // the installer's "-K" value, or empty
  std::wstring strExtra;   // the installer's "-X" value, or empty
};
ShortcutRefreshOptions ReadShortcutRefreshOptions(const OptionMap& options);
