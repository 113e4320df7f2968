// The installer's only way into the Windows registry.
#pragma once

#include <windows.h>

#include <vector>

#include "registry/scoped_key.h"

// Holds at most one open key and reads and writes its named values. Every
// operation returns 1 for success and 0 for failure; nothing is reported to
// the user and no error code is kept. Value operations on a closed object
// fail without touching the registry. Live on the stack of one task; neither
// shared between threads nor copied.
//
// Supported value types: REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ (strings),
// REG_BINARY, REG_DWORD and REG_DWORD_BIG_ENDIAN (numbers). A value of any
// other type reads as missing and cannot be written.
class Vu_Registry {
 public:
  Vu_Registry() = default;
  virtual ~Vu_Registry();
  Vu_Registry(const Vu_Registry&) = delete;
  Vu_Registry& operator=(const Vu_Registry&) = delete;

  // Flushes and closes the held key. 1 when nothing was open or RegCloseKey
  // succeeded; the object is closed afterwards either way.
  int Close();

  // Closes, then opens the existing key `sub_key` of `root` with `access`.
  // A key missing from the process's own registry view is looked for once
  // more in the 64-bit view, after reflection on `root` is turned off.
  int Open(REGSAM access, HKEY root, const wchar_t* sub_key);

  // Closes, then opens or creates `sub_key` of `root` (with any missing
  // intermediate keys) with KEY_ALL_ACCESS, in the process's own view only.
  int Create(HKEY root, const wchar_t* sub_key);

  // Reads the type of value `name` into *type (left alone when the value is
  // missing or of an unsupported type) and its size in bytes into *size.
  // When `data` is given it receives the bytes followed by two zero bytes, so
  // that string data always ends in a null character. `type` and `size` must
  // not be null; *size is passed to the registry as it is.
  int QueryValue(const wchar_t* name, DWORD* type, std::vector<BYTE>* data, DWORD* size);

  // Writes value `name` with exactly `type` and the `size` bytes of `data`.
  int SetValue(DWORD type, const wchar_t* name, const BYTE* data, DWORD size);

  // Reads a string value into `buffer` of *size characters (buffer may be
  // null). The buffer is zeroed first and always ends in a null character: a
  // longer text is cut to *size - 1 characters. On return *size holds the
  // value's size in bytes as the registry reports it, also for a value of
  // another type (0 when it is missing); without a buffer *size is untouched.
  int QueryString(const wchar_t* name, wchar_t* buffer, DWORD* size);

  // Reads a REG_DWORD (little-endian) or REG_DWORD_BIG_ENDIAN value; *number
  // is left alone on failure.
  int QueryDWORD(const wchar_t* name, DWORD* number);

  // Writes the first `length` characters of `text` (-1: up to its null; a
  // null text is empty) with a terminating null. An existing REG_EXPAND_SZ or
  // REG_MULTI_SZ value keeps its type, otherwise REG_SZ is written; an
  // existing binary or number value is left alone and the call fails.
  int SetString(const wchar_t* name, const wchar_t* text, int length = -1);

  // Writes a number, keeping an existing REG_DWORD_BIG_ENDIAN type; an
  // existing string or binary value is left alone and the call fails.
  int SetDWORD(const wchar_t* name, DWORD number);

 private:
  av::ScopedRegistryKey m_hKey;
};
