#include "setupinfo/shortcut_entry_check.h"

#include <windows.h>
#include <shlobj.h>

#include <cwchar>

#include "platform/file_system.h"
#include "platform/scoped_handle.h"

namespace {

const wchar_t* const DEVICE_NAMES[] = {
    L"CON",  L"PRN",  L"AUX",  L"NUL",  L"CONIN$", L"CONOUT$", L"COM1", L"COM2", L"COM3", L"COM4",
    L"COM5", L"COM6", L"COM7", L"COM8", L"COM9",   L"LPT1",    L"LPT2", L"LPT3", L"LPT4", L"LPT5",
    L"LPT6", L"LPT7", L"LPT8", L"LPT9", L"COM\x00b9", L"COM\x00b2", L"COM\x00b3",
    L"LPT\x00b9", L"LPT\x00b2", L"LPT\x00b3"};

const int SHORTCUT_ROOTS[] = {CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_STARTMENU,
                              CSIDL_COMMON_STARTMENU};
// Below the Start Menu, but a link there runs at logon.
const int STARTUP_ROOTS[] = {CSIDL_STARTUP, CSIDL_COMMON_STARTUP, CSIDL_ALTSTARTUP,
                             CSIDL_COMMON_ALTSTARTUP};

std::wstring ShellFolder(int csidl) {
  wchar_t path[MAX_PATH] = L"";
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return L"";
  return path;
}

// True when `folder` is `root` or names something below it.
bool IsAtOrBelow(const std::wstring& folder, const std::wstring& root) {
  if (root.empty() || _wcsnicmp(folder.c_str(), root.c_str(), root.size()) != 0) return false;
  return folder.size() == root.size() || folder[root.size()] == L'\\' || root.back() == L'\\';
}

bool IsDeviceName(const std::wstring& name) {
  std::wstring base = name.substr(0, name.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  for (const wchar_t* device : DEVICE_NAMES) {
    if (_wcsicmp(base.c_str(), device) == 0) return true;
  }
  return false;
}

std::wstring WithoutTrailingBackslash(std::wstring path) {
  if (path.size() > 3 && path.back() == L'\\') path.pop_back();
  return path;
}

// The system's full form of `path`, or empty when it has none within MAX_PATH.
std::wstring FullPath(const std::wstring& path) {
  wchar_t buffer[MAX_PATH];
  const DWORD length = ::GetFullPathNameW(path.c_str(), MAX_PATH, buffer, nullptr);
  if (length == 0 || length >= MAX_PATH) return std::wstring();
  return buffer;
}

bool IsPlainFolder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// True when `folder` is `root` or lies below it and every folder from the
// root's child down to `folder` is a plain folder.
bool LiesBelow(const std::wstring& folder, const std::wstring& root) {
  if (!IsAtOrBelow(folder, root)) return false;
  if (folder.size() == root.size()) return true;
  for (size_t end = root.size() + 1; end <= folder.size(); ++end) {
    if ((end == folder.size() || folder[end] == L'\\') && !IsPlainFolder(folder.substr(0, end))) {
      return false;
    }
  }
  return true;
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

bool IsShortcutFolder(const std::wstring& folder) {
  const std::wstring trimmed = WithoutTrailingBackslash(folder);
  // Only a path already in full form passes: no relative parts, no "." or
  // "..", no forward slashes, nothing that the system would rewrite.
  if (trimmed.empty() || WithoutTrailingBackslash(FullPath(trimmed)) != trimmed) return false;
  const DWORD attributes = ::GetFileAttributesW(trimmed.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  for (const int csidl : STARTUP_ROOTS) {
    if (IsAtOrBelow(trimmed, WithoutTrailingBackslash(ShellFolder(csidl)))) return false;
  }
  for (const int csidl : SHORTCUT_ROOTS) {
    if (LiesBelow(trimmed, WithoutTrailingBackslash(ShellFolder(csidl)))) return true;
  }
  return false;
}

bool IsIconLocation(const std::wstring& icon) { return icon.empty() || IsLocalAbsolutePath(icon); }

bool IsReplaceableFile(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  const av::ScopedFileHandle file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION information = {};
  return file && ::GetFileInformationByHandle(file.Get(), &information) && information.nNumberOfLinks == 1;
}
