#include "platform/file_time.h"

#include <windows.h>

#include <ctime>

#include "platform/scoped_handle.h"

bool GetFileLastWriteTime(const std::wstring& path, FileTimestamp* timestamp) {
  const av::ScopedFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  FILETIME written = {};
  if (!::GetFileTime(file.Get(), nullptr, nullptr, &written)) return false;
  FILETIME local = {};
  SYSTEMTIME fields = {};
  if (!::FileTimeToLocalFileTime(&written, &local) || !::FileTimeToSystemTime(&local, &fields)) {
    return false;
  }
  if (fields.wYear < 1900) return false;
  std::tm calendar = {};
  calendar.tm_year = fields.wYear - 1900;
  calendar.tm_mon = fields.wMonth - 1;
  calendar.tm_mday = fields.wDay;
  calendar.tm_hour = fields.wHour;
  calendar.tm_min = fields.wMinute;
  calendar.tm_sec = fields.wSecond;
  calendar.tm_isdst = -1;  // let the time-zone rules for that date decide
  const __time64_t seconds = ::_mktime64(&calendar);
  if (seconds == -1) return false;
  *timestamp = seconds;
  return true;
}
