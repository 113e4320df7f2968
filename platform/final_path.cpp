#include "platform/final_path.h"

#include <vector>

#include "platform/file_system.h"
#include "platform/native_file_calls.h"

namespace av {

bool SamePath(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  const int size = static_cast<int>(a.size());
  std::wstring upper_a(a.size(), L'\0'), upper_b(b.size(), L'\0');
  if (::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, a.data(), size, upper_a.data(), size) !=
          size ||
      ::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, b.data(), size, upper_b.data(), size) !=
          size) {
    return false;
  }
  return upper_a == upper_b;
}

DWORD SameFileOnOneVolume(HANDLE one, HANDLE other) {
  FileFacts first, second;
  DWORD error = QueryFileFacts(one, &first);
  if (error == ERROR_SUCCESS) error = QueryFileFacts(other, &second);
  if (error != ERROR_SUCCESS) return error;
  return first.id == second.id ? ERROR_SUCCESS : ERROR_REPARSE_ATTRIBUTE_CONFLICT;
}

DWORD SameFileAtPath(HANDLE one, HANDLE other, const std::wstring& path) {
  std::wstring other_path;
  const DWORD error = GetFinalPath(other, &other_path);
  if (error != ERROR_SUCCESS) return error;
  if (!SamePath(other_path, path)) return ERROR_REPARSE_ATTRIBUTE_CONFLICT;
  return SameFileOnOneVolume(one, other);
}

DWORD SameFile(HANDLE one, HANDLE other) {
  // Different ids settle it before the volumes are asked.
  const DWORD ids = SameFileOnOneVolume(one, other);
  if (ids == ERROR_REPARSE_ATTRIBUTE_CONFLICT) return ids;
  BY_HANDLE_FILE_INFORMATION first = {}, second = {};
  if (!::GetFileInformationByHandle(one, &first) || !::GetFileInformationByHandle(other, &second)) {
    return ::GetLastError();
  }
  return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
                 first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow
             ? ERROR_SUCCESS
             : ERROR_REPARSE_ATTRIBUTE_CONFLICT;
}

DWORD GetFinalPathFromObjectName(HANDLE file, std::wstring* path) {
  const NativeCalls& native = Native();
  if (native.queryObject == nullptr) return ERROR_PROC_NOT_FOUND;
  std::vector<BYTE> buffer(4096);
  ULONG needed = 0;
  NTSTATUS status = native.queryObject(file, kObjectNameInformation, buffer.data(),
                                       static_cast<ULONG>(buffer.size()), &needed);
  if (status < 0 && needed > buffer.size()) {
    buffer.resize(needed);
    status = native.queryObject(file, kObjectNameInformation, buffer.data(),
                                static_cast<ULONG>(buffer.size()), &needed);
  }
  if (status < 0) return ToError(status);
  const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
  const std::wstring object(name->Buffer, name->Length / sizeof(WCHAR));
  if (object.rfind(L"\\??\\", 0) == 0 && IsLocalAbsolutePath(object.substr(4))) {
    *path = object.substr(4);
    return ERROR_SUCCESS;
  }
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
    const wchar_t drive[] = {letter, L':', L'\0'};
    wchar_t device[MAX_PATH];
    if (::QueryDosDeviceW(drive, device, MAX_PATH) == 0) continue;
    const std::wstring prefix = device;
    if (object.size() > prefix.size() && object[prefix.size()] == L'\\' &&
        SamePath(object.substr(0, prefix.size()), prefix)) {
      *path = drive + object.substr(prefix.size());
      return ERROR_SUCCESS;
    }
  }
  return ERROR_PATH_NOT_FOUND;
}

DWORD GetFinalPath(HANDLE file, std::wstring* path) {
  const NativeCalls& native = Native();
  if (native.finalPathName == nullptr) return GetFinalPathFromObjectName(file, path);
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = native.finalPathName(file, buffer.data(),
                                              static_cast<DWORD>(buffer.size()), VOLUME_NAME_DOS);
    if (length == 0) return ::GetLastError();
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.assign(length + 1, L'\0');  // the size needed, its terminator included
  }
  if (buffer.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    buffer.erase(2, 6);
  } else if (buffer.rfind(L"\\\\?\\", 0) == 0) {
    buffer.erase(0, 4);
  }
  *path = std::move(buffer);
  return ERROR_SUCCESS;
}

}  // namespace av
