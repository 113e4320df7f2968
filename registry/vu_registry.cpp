#include "registry/vu_registry.h"

#include <cstring>
#include <cwchar>

#include "platform/system_library.h"

namespace {

bool IsSupportedType(DWORD type) {
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_BINARY:
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN:
    case REG_MULTI_SZ:
      return true;
    default:
      return false;
  }
}

bool IsStringType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

bool IsNumberType(DWORD type) { return type == REG_DWORD || type == REG_DWORD_BIG_ENDIAN; }

// Byte `index` of `data`; data shorter than four bytes reads as zero-padded.
DWORD ByteAt(const std::vector<BYTE>& data, DWORD size, DWORD index) {
  return index < size && index < data.size() ? data[index] : 0;
}

// Opens `sub_key` in the 64-bit view. A 32-bit process on 64-bit Windows
// would otherwise never see a key that exists only there. The function is
// looked up at run time because Windows 2000 and 32-bit XP lack it.
LONG OpenIn64BitView(REGSAM access, HKEY root, const wchar_t* sub_key, HKEY* key) {
  using DisableReflectionFn = LONG(WINAPI*)(HKEY);
  const av::ScopedLibrary advapi = av::LoadSystemLibrary(L"advapi32.dll");
  if (!advapi) return ERROR_MOD_NOT_FOUND;
  const auto disable_reflection =
      av::GetLibraryFunction<DisableReflectionFn>(advapi, "RegDisableReflectionKey");
  if (disable_reflection == nullptr) return ERROR_PROC_NOT_FOUND;
  const LONG status = disable_reflection(root);
  if (status != ERROR_SUCCESS) return status;
  return ::RegOpenKeyExW(root, sub_key, 0, access | KEY_WOW64_64KEY, key);
}

}  // namespace

Vu_Registry::~Vu_Registry() { Close(); }

int Vu_Registry::Close() {
  if (!m_hKey) return 1;
  const HKEY key = m_hKey.Release();
  ::RegFlushKey(key);
  return ::RegCloseKey(key) == ERROR_SUCCESS ? 1 : 0;
}

int Vu_Registry::Open(REGSAM access, HKEY root, const wchar_t* sub_key) {
  if (Close() != 1) return 0;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root, sub_key, 0, access, &key) != ERROR_SUCCESS &&
      OpenIn64BitView(access, root, sub_key, &key) != ERROR_SUCCESS) {
    return 0;
  }
  m_hKey.Reset(key);
  return 1;
}

int Vu_Registry::Create(HKEY root, const wchar_t* sub_key) {
  if (Close() != 1) return 0;
  if (root == nullptr) return 0;
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (::RegCreateKeyExW(root, sub_key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, &disposition) != ERROR_SUCCESS) {
    return 0;
  }
  m_hKey.Reset(key);
  return 1;
}

int Vu_Registry::QueryValue(const wchar_t* name, DWORD* type, std::vector<BYTE>* data,
                            DWORD* size) {
  if (!m_hKey || type == nullptr || size == nullptr) return 0;
  DWORD found_type = REG_NONE;
  const LONG status = ::RegQueryValueExW(m_hKey.Get(), name, nullptr, &found_type, nullptr, size);
  if (status == ERROR_FILE_NOT_FOUND || !IsSupportedType(found_type)) return 0;
  *type = found_type;
  if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) return 0;
  if (data == nullptr) return 1;
  data->assign(static_cast<size_t>(*size) + 2, 0);
  if (::RegQueryValueExW(m_hKey.Get(), name, nullptr, &found_type, data->data(), size) !=
      ERROR_SUCCESS) {
    *size = 0;
    return 0;
  }
  return 1;
}

int Vu_Registry::SetValue(DWORD type, const wchar_t* name, const BYTE* data, DWORD size) {
  if (!m_hKey || !IsSupportedType(type)) return 0;
  return ::RegSetValueExW(m_hKey.Get(), name, 0, type, data, size) == ERROR_SUCCESS ? 1 : 0;
}

int Vu_Registry::QueryString(const wchar_t* name, wchar_t* buffer, DWORD* size) {
  if (buffer != nullptr && size == nullptr) return 0;
  const DWORD characters = buffer != nullptr ? *size : 0;
  if (buffer != nullptr) std::wmemset(buffer, L'\0', characters);
  DWORD type = REG_NONE;
  DWORD bytes = 0;
  std::vector<BYTE> data;
  int result = QueryValue(name, &type, &data, &bytes);
  if (!IsStringType(type)) {
    data.clear();
    result = 0;
  }
  if (buffer != nullptr) {
    // The last character stays the null, whatever the stored text holds.
    const size_t room = characters > 0 ? (static_cast<size_t>(characters) - 1) * sizeof(wchar_t) : 0;
    size_t count = bytes < room ? bytes : room;
    if (count > data.size()) count = data.size();
    if (count > 0) std::memcpy(buffer, data.data(), count);
    *size = bytes;
  }
  return result;
}

int Vu_Registry::QueryDWORD(const wchar_t* name, DWORD* number) {
  DWORD type = REG_NONE;
  DWORD size = 4;
  std::vector<BYTE> data;
  if (QueryValue(name, &type, &data, &size) != 1) return 0;
  const DWORD b0 = ByteAt(data, size, 0), b1 = ByteAt(data, size, 1);
  const DWORD b2 = ByteAt(data, size, 2), b3 = ByteAt(data, size, 3);
  if (type == REG_DWORD) {
    *number = b0 | (b1 << 8) | (b2 << 16) | (b3 << 24);
  } else if (type == REG_DWORD_BIG_ENDIAN) {
    *number = (b0 << 24) | (b1 << 16) | (b2 << 8) | b3;
  } else {
    return 0;
  }
  return 1;
}

int Vu_Registry::SetString(const wchar_t* name, const wchar_t* text, int length) {
  DWORD type = REG_NONE;
  DWORD size = 0;
  const bool exists = QueryValue(name, &type, nullptr, &size) == 1;
  if (exists && !IsStringType(type)) return 0;
  if (!exists) type = REG_SZ;
  if (text == nullptr) {
    text = L"";
    length = 0;
  } else if (length < 0) {
    length = static_cast<int>(std::wcslen(text));
  }
  // A multi-string is a list of one string, closed by a second null.
  const size_t terminators = type == REG_MULTI_SZ ? 2 : 1;
  std::vector<wchar_t> stored(text, text + length);
  stored.resize(stored.size() + terminators, L'\0');
  return SetValue(type, name, reinterpret_cast<const BYTE*>(stored.data()),
                  static_cast<DWORD>(stored.size() * sizeof(wchar_t)));
}

int Vu_Registry::SetDWORD(const wchar_t* name, DWORD number) {
  DWORD type = REG_NONE;
  DWORD size = 0;
  const bool exists = QueryValue(name, &type, nullptr, &size) == 1;
  if (exists && !IsNumberType(type)) return 0;
  if (!exists) type = REG_DWORD;
  BYTE bytes[4];
  for (int i = 0; i < 4; ++i) {
    const int shift = type == REG_DWORD_BIG_ENDIAN ? 8 * (3 - i) : 8 * i;
    bytes[i] = static_cast<BYTE>(number >> shift);
  }
  return SetValue(type, name, bytes, sizeof(bytes));
}
