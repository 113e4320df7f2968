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

// A fresh, empty folder below the temporary folder, removed with its files
// (one level deep) when the object ends.
class ScratchFolder {
 public:
  explicit ScratchFolder(const wchar_t* name) {
    path_ = GetTempFolder() + L"avtest-" + name + L"-" + std::to_wstring(::GetCurrentProcessId());
    Clear();
    ::CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~ScratchFolder() { Clear(); }
  const std::wstring& Path() const { return path_; }
  std::wstring File(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  void Clear() {
    WIN32_FIND_DATAW found;
    HANDLE find = ::FindFirstFileW((path_ + L"\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring full = path_ + L"\\" + name;
        ::SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          ::RemoveDirectoryW(full.c_str());
        } else {
          ::DeleteFileW(full.c_str());
        }
      } while (::FindNextFileW(find, &found));
      ::FindClose(find);
    }
    ::RemoveDirectoryW(path_.c_str());
  }
  std::wstring path_;
};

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

inline std::string ReadFileBytes(const std::wstring& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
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
