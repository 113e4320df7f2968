#include "setupinfo/shortcut_refresh_options.h"

namespace {

std::wstring OptionValue(const OptionMap& options, const wchar_t* key) {
  const auto found = options.find(key);
  return found != options.end() ? found->second : std::wstring();
}

}  // namespace

ShortcutRefreshOptions ReadShortcutRefreshOptions(const OptionMap& options) {
  ShortcutRefreshOptions read;
  read.bRefresh = EqualsNoCase(OptionValue(options, L"-US"), L"true");
  read.strKey = OptionValue(options, L"-K");
  read.strExtra = OptionValue(options, L"-X");
  return read;
}
