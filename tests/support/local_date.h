// The local date as the installer records it, for checks of InstallDate.
#pragma once

#include <windows.h>

#include <cwchar>
#include <string>

namespace avtest {

// The local date `days_back` days ago as yyyymmdd.
inline std::wstring LocalDateText(int days_back) {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  FILETIME time;
  ::SystemTimeToFileTime(&now, &time);
  ULARGE_INTEGER ticks = {{time.dwLowDateTime, time.dwHighDateTime}};
  ticks.QuadPart -= static_cast<ULONGLONG>(days_back) * 24 * 3600 * 10000000ULL;
  time = {ticks.LowPart, ticks.HighPart};
  SYSTEMTIME day;
  ::FileTimeToSystemTime(&time, &day);
  wchar_t text[16];
  std::swprintf(text, 16, L"%04u%02u%02u", day.wYear, day.wMonth, day.wDay);
  return text;
}

}  // namespace avtest
