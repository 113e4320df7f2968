// Raw registry access for the registry tests, independent of Vu_Registry.
#pragma once

#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace avtest {

struct RawValue {
  bool found = false;
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;

  // The data as UTF-16 text, up to the first null.
  std::wstring Text() const {
    std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
    return text.substr(0, text.find(L'\0'));
  }
};

inline RawValue ReadRaw(HKEY root, const std::wstring& key, const wchar_t* name) {
  RawValue value;
  HKEY handle = nullptr;
  if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return value;
  DWORD size = 0;
  if (::RegQueryValueExW(handle, name, nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
    value.bytes.resize(size);
    value.found = ::RegQueryValueExW(handle, name, nullptr, &value.type, value.bytes.data(),
                                     &size) == ERROR_SUCCESS;
    value.bytes.resize(size);
  }
  ::RegCloseKey(handle);
  return value;
}

// Writes `size` bytes of `data` exactly; creates the key when missing. The
// registry adds a null to string data that is followed by one in memory, so
// the copy handed over is followed by a non-null character.
inline bool WriteRaw(HKEY root, const std::wstring& key, const wchar_t* name, DWORD type,
                     const void* data, DWORD size) {
  std::vector<BYTE> copy(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
  copy.push_back(0xFF);
  copy.push_back(0xFF);
  HKEY handle = nullptr;
  if (::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle,
                        nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const bool written = ::RegSetValueExW(handle, name, 0, type, copy.data(), size) == ERROR_SUCCESS;
  ::RegCloseKey(handle);
  return written;
}

inline bool WriteRawText(HKEY root, const std::wstring& key, const wchar_t* name,
                         const std::wstring& text) {
  return WriteRaw(root, key, name, REG_SZ, text.c_str(),
                  static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

inline bool KeyExists(HKEY root, const std::wstring& key) {
  HKEY handle = nullptr;
  if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  ::RegCloseKey(handle);
  return true;
}

// Names of the key's values (sorted) and the number of its sub-keys.
struct KeyContents {
  std::vector<std::wstring> values;
  DWORD sub_keys = 0;
};

inline KeyContents ReadContents(HKEY root, const std::wstring& key) {
  KeyContents contents;
  HKEY handle = nullptr;
  if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return contents;
  ::RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, &contents.sub_keys, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr, nullptr);
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD length = 256;
    if (::RegEnumValueW(handle, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    contents.values.emplace_back(name, length);
  }
  ::RegCloseKey(handle);
  std::sort(contents.values.begin(), contents.values.end());
  return contents;
}

inline void DeleteTree(HKEY root, const std::wstring& key) { ::SHDeleteKeyW(root, key.c_str()); }

inline std::vector<BYTE> Bytes(std::initializer_list<int> list) {
  return std::vector<BYTE>(list.begin(), list.end());
}

// UTF-16 bytes of `text` as given: no terminator unless it contains one.
inline std::vector<BYTE> TextBytes(const std::wstring& text) {
  const BYTE* begin = reinterpret_cast<const BYTE*>(text.data());
  return std::vector<BYTE>(begin, begin + text.size() * sizeof(wchar_t));
}

}  // namespace avtest
