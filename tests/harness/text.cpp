#include "tests/harness/text.h"

#include <windows.h>

namespace harness {

std::wstring FromUtf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(length, L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
  std::string bytes(length, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr,
                        nullptr);
  return bytes;
}

void Print(const std::wstring& text) {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0, written = 0;
  if (::GetConsoleMode(out, &mode)) {
    ::WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  } else {
    const std::string bytes = ToUtf8(text);
    ::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::FlushFileBuffers(out);
  }
}

std::wstring DecodeEscapes(const std::wstring& text) {
  std::wstring decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\\' && i + 1 < text.size()) {
      const wchar_t next = text[i + 1];
      if (next == L'n' || next == L't' || next == L'\\' || next == L'"') {
        decoded += next == L'n' ? L'\n' : next == L't' ? L'\t' : next;
        ++i;
        continue;
      }
    }
    decoded += text[i];
  }
  return decoded;
}

std::wstring Quote(const std::wstring& text) {
  std::wstring quoted = L"\"";
  for (wchar_t c : text) {
    if (c == L'\n') {
      quoted += L"\\n";
    } else if (c == L'\t') {
      quoted += L"\\t";
    } else if (c == L'\r') {
      quoted += L"\\r";
    } else if (c == L'"' || c == L'\\') {
      quoted += L'\\';
      quoted += c;
    } else {
      quoted += c;
    }
  }
  return quoted + L"\"";
}

std::wstring HostToWinePath(const std::wstring& path) {
  if (path.empty() || path[0] != L'/') return path;
  std::wstring wine = L"Z:";
  for (wchar_t c : path) wine += (c == L'/') ? L'\\' : c;
  return wine;
}

}  // namespace harness
