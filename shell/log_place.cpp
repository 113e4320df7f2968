#include "shell/log_place.h"

#include "platform/file_system.h"
#include "platform/final_path.h"
#include "platform/private_folder.h"
#include "platform/scoped_handle.h"
#include "platform/system_folders.h"

namespace {

void DropTrailingBackslash(std::wstring* path) {
  if (path->size() > 3 && path->back() == L'\\') path->pop_back();
}

// Where the existing folder `path` really is; `path` itself when it cannot
// be opened (a folder that does not exist yet has no other place).
std::wstring RealFolderPath(std::wstring path) {
  DropTrailingBackslash(&path);
  av::ScopedFileHandle folder(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  std::wstring real;
  if (!folder || av::GetFinalPath(folder.Get(), &real) != ERROR_SUCCESS) return path;
  DropTrailingBackslash(&real);
  return real;
}

// Whether `path` is `folder` or lies below it, letter case aside.
bool IsAtOrBelow(const std::wstring& path, const std::wstring& folder) {
  if (folder.empty() || path.size() < folder.size()) return false;
  if (!av::SamePath(path.substr(0, folder.size()), folder)) return false;
  return path.size() == folder.size() || path[folder.size()] == L'\\' || folder.back() == L'\\';
}

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
  return text.size() >= prefix.size() && av::SamePath(text.substr(0, prefix.size()), prefix);
}

// Whether `name` ends in ".lnk"; trailing dots and blanks, which Windows
// drops from a name, do not hide it.
bool IsShellLinkName(std::wstring name) {
  while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.pop_back();
  return name.size() >= 4 && av::SamePath(name.substr(name.size() - 4), L".lnk");
}

}  // namespace

RunPlaces FindRunPlaces(const std::wstring& program_files) {
  RunPlaces places;
  if (!program_files.empty()) places.strInstallFolder = RealFolderPath(GetInstallDirectory(program_files));
  std::wstring temp;
  // A temporary folder too long to use still names where private folders
  // would go.
  const DWORD error = ReadTempFolder(&temp);
  if (error == ERROR_SUCCESS || error == ERROR_FILENAME_EXCED_RANGE) places.strTempFolder = RealFolderPath(temp);
  return places;
}

DWORD CheckLogPlace(const RunPlaces& places, const std::wstring& folder, const std::wstring& name) {
  if (IsAtOrBelow(folder, places.strInstallFolder)) return ERROR_BAD_PATHNAME;
  const std::wstring& temp = places.strTempFolder;
  if (!temp.empty() && IsAtOrBelow(folder, temp) && folder.size() > temp.size()) {
    const size_t part = temp.back() == L'\\' ? temp.size() : temp.size() + 1;
    if (StartsWithNoCase(folder.substr(part), PRIVATE_FOLDER_PREFIX)) return ERROR_BAD_PATHNAME;
  }
  if (IsShellLinkName(name)) return ERROR_BAD_PATHNAME;
  return ERROR_SUCCESS;
}
