// Helpers shared by the setup-information tests.
#pragma once

#include <windows.h>

#include <string>

namespace avtest {

inline std::string Utf8(const std::wstring& text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(size > 0 ? size - 1 : 0, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

// Code units as "U+XXXX ..." so that a failing comparison shows what differs.
inline std::string CodeUnits(const std::wstring& text) {
  std::string out;
  char unit[8];
  for (const wchar_t c : text) {
    std::snprintf(unit, sizeof(unit), "%04X ", static_cast<unsigned>(c));
    out += unit;
  }
  return out;
}

}  // namespace avtest
