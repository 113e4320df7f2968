// Paths for tests running under Wine.
#pragma once

#include <windows.h>

#include <string>

#include "platform/file_system.h"

namespace avtest {

// A host path of the build folder as Wine sees it (drive Z: is the root).
inline std::wstring HostPath(const wchar_t* unix_path) {
  std::wstring path = L"Z:";
  for (const wchar_t* p = unix_path; *p; ++p) path += (*p == L'/') ? L'\\' : *p;
  return path;
}

// The folder that holds the running test executable, with a trailing backslash.
inline std::wstring ExecutableFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

// Deletes `folder` with everything below it; read-only files included.
inline void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring full = folder + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(full);
      } else {
        ::SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(full.c_str());
      }
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
  }
  ::RemoveDirectoryW(folder.c_str());
}

// A fresh, empty folder below the temporary folder, removed with everything
// in it when the object ends.
class ScratchFolder {
 public:
  explicit ScratchFolder(const wchar_t* name) {
    path_ = GetTempFolder() + L"avtest-" + name + L"-" + std::to_wstring(::GetCurrentProcessId());
    RemoveTree(path_);
    ::CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~ScratchFolder() { RemoveTree(path_); }
  const std::wstring& Path() const { return path_; }
  std::wstring File(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};

// Sets the last-write time of `path` to 2024-03-15 10:20:<second>.<milliseconds> UTC.
inline bool SetWriteTime(const std::wstring& path, WORD second, WORD milliseconds) {
  SYSTEMTIME when = {2024, 3, 0, 15, 10, 20, second, milliseconds};
  FILETIME time;
  if (!::SystemTimeToFileTime(&when, &time)) return false;
  HANDLE file = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool set = ::SetFileTime(file, nullptr, nullptr, &time) != FALSE;
  ::CloseHandle(file);
  return set;
}

// Writes `bytes` to `path`; true on success.
inline bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  ::CloseHandle(file);
  return ok;
}

inline std::string ReadFileBytes(const std::wstring& path, DWORD sharing = FILE_SHARE_READ) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes(::GetFileSize(file, nullptr), '\0');
  DWORD read = 0;
  ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  ::CloseHandle(file);
  bytes.resize(read);
  return bytes;
}

}  // namespace avtest
