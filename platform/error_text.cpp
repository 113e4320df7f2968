#include "platform/error_text.h"

#include "platform/scoped_handle.h"
#include "platform/number_text.h"

std::wstring GetErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  const av::ScopedLocalMemory owner(buffer);
  if (buffer == nullptr) return L"Unknown error.";
  std::wstring text(buffer, length);
  // System messages end with a carriage return and a line feed.
  text.resize(text.size() >= 2 ? text.size() - 2 : 0);
  return text;
}

std::wstring FormatErrorDetail(DWORD code, const std::wstring& file_name) {
  std::wstring detail = L"* " + av::DecimalText(static_cast<int>(code)) + L": " + GetErrorText(code);
  if (!file_name.empty()) detail += L" (" + file_name + L")";
  return detail;
}
