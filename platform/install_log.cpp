#include "platform/install_log.h"

#include <cstdio>
#include <string>

namespace {

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(size > 0 ? size : 0, '\0');
  if (size > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(),
                          size, nullptr, nullptr);
  }
  return utf8;
}

std::wstring FullPathOf(const std::wstring& path) {
  const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return std::wstring();
  std::wstring full(size, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return std::wstring();
  full.resize(length);
  return full;
}

}  // namespace

DWORD InstallLog::Open(const std::wstring& path) {
  std::wstring full = FullPathOf(path);
  if (full.empty()) return ERROR_INVALID_NAME;
  // Long paths go through the "\\?\" form, which takes them as they are.
  if (full.size() >= MAX_PATH && full.rfind(L"\\\\", 0) != 0) full = L"\\\\?\\" + full;
  av::ScopedFileHandle file(::CreateFileW(full.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                          nullptr));
  if (!file) return ::GetLastError();
  BY_HANDLE_FILE_INFORMATION information = {};
  if (!::GetFileInformationByHandle(file.Get(), &information)) return ::GetLastError();
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      information.nNumberOfLinks != 1) {
    return ERROR_REPARSE_ATTRIBUTE_CONFLICT;
  }
  file_ = std::move(file);
  write_error_ = ERROR_SUCCESS;
  Write(L"log opened: " + full);
  return write_error_;
}

void InstallLog::Write(const std::wstring& text) {
  if (!file_) return;
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  char stamp[32];
  std::snprintf(stamp, sizeof(stamp), "%04u-%02u-%02u %02u:%02u:%02u.%03u ", now.wYear, now.wMonth,
                now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
  // One event, one line: line breaks and tabs inside a text become blanks.
  std::wstring flat = text;
  for (wchar_t& c : flat) {
    if (c == L'\r' || c == L'\n' || c == L'\t') c = L' ';
  }
  const std::string line = stamp + ToUtf8(flat) + "\r\n";
  const std::lock_guard<std::mutex> hold(lock_);
  DWORD written = 0;
  if ((!::WriteFile(file_.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
       written != line.size()) &&
      write_error_ == ERROR_SUCCESS) {
    write_error_ = written != line.size() && ::GetLastError() == ERROR_SUCCESS ? ERROR_WRITE_FAULT
                                                                                : ::GetLastError();
  }
}
