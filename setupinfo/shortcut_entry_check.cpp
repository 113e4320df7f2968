#include "setupinfo/shortcut_entry_check.h"

#include <windows.h>

#include <cwchar>

#include "platform/file_system.h"

namespace {

const wchar_t* const DEVICE_NAMES[] = {
    L"CON",  L"PRN",  L"AUX",  L"NUL",  L"CONIN$", L"CONOUT$", L"COM1", L"COM2", L"COM3", L"COM4",
    L"COM5", L"COM6", L"COM7", L"COM8", L"COM9",   L"LPT1",    L"LPT2", L"LPT3", L"LPT4", L"LPT5",
    L"LPT6", L"LPT7", L"LPT8", L"LPT9", L"COM\x00b9", L"COM\x00b2", L"COM\x00b3",
    L"LPT\x00b9", L"LPT\x00b2", L"LPT\x00b3"};

bool IsDeviceName(const std::wstring& name) {
  std::wstring base = name.substr(0, name.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  for (const wchar_t* device : DEVICE_NAMES) {
    if (_wcsicmp(base.c_str(), device) == 0) return true;
  }
  return false;
}

// The system's full form of `path`, or empty when it has none within MAX_PATH.
std::wstring FullPath(const std::wstring& path) {
  wchar_t buffer[MAX_PATH];
  const DWORD length = ::GetFullPathNameW(path.c_str(), MAX_PATH, buffer, nullptr);
  if (length == 0 || length >= MAX_PATH) return std::wstring();
  return buffer;
}

}  // namespace

bool IsPlainFileName(const std::wstring& name) {
  if (name.empty() || name.find(L"..") != std::wstring::npos) return false;
  if (name.back() == L'.' || name.back() == L' ') return false;
  for (const wchar_t c : name) {
    if (c < 0x20 || std::wcschr(L"\\/:*?\"<>|", c) != nullptr) return false;
  }
  return !IsDeviceName(name);
}

std::wstring WithoutTrailingBackslash(std::wstring path) {
  if (path.size() > 3 && path.back() == L'\\') path.pop_back();
  return path;
}

bool IsFullFolderPath(const std::wstring& folder) {
  const std::wstring trimmed = WithoutTrailingBackslash(folder);
  return !trimmed.empty() && IsLocalAbsolutePath(trimmed) && WithoutTrailingBackslash(FullPath(trimmed)) == trimmed;
}

bool IsIconLocation(const std::wstring& icon) { return icon.empty() || IsLocalAbsolutePath(icon); }
