#include "setupinfo/shortcut_writing.h"

#include <algorithm>
#include <vector>

#include "platform/file_security.h"
#include "platform/held_folder.h"
#include "platform/number_text.h"
#include "platform/scoped_handle.h"
#include "setupinfo/shortcut_entry_check.h"
#include "setupinfo/shortcut_link.h"

namespace {

// True when `path` names the very file whose identity (volume and file
// index) is `ours`; then `*opened` holds it open for deletion. The identity,
// not a handle: the file's own handle is closed before it can be removed.
bool OpenSameFile(const std::wstring& path, const BY_HANDLE_FILE_INFORMATION& ours, av::ScopedFileHandle* opened) {
  av::ScopedFileHandle found(::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION theirs = {};
  if (!found || !::GetFileInformationByHandle(found.Get(), &theirs) ||
      theirs.dwVolumeSerialNumber != ours.dwVolumeSerialNumber || theirs.nFileIndexHigh != ours.nFileIndexHigh ||
      theirs.nFileIndexLow != ours.nFileIndexLow) {
    return false;
  }
  *opened = std::move(found);
  return true;
}

// Removes the saved link that `file` holds, wherever it is now, and closes
// the handle. Where a system resolves a handle-relative rename by the
// folder's path (Windows goes by the handle), a folder exchanged with a link
// at that moment takes the file elsewhere, and a delete through a handle
// goes by a path again. So the file
// is looked for where it may be (its final path while still held, the path
// it was to have and the one it was saved at) and deleted only where that
// names the very file (`ours`: its volume and file index, taken while it was
// in the private folder). The handle is closed first: a file is removed when
// its last handle closes. A few rounds, since a folder that keeps being
// exchanged makes some attempts miss.
void RemoveSavedFile(av::ScopedFileHandle* file, const BY_HANDLE_FILE_INFORMATION& ours,
                     std::vector<std::wstring> places) {
  std::wstring where;
  if (av::GetFinalPath(file->Get(), &where) == ERROR_SUCCESS) places.push_back(where);
  file->Reset();
  for (int round = 0; round < 100; ++round) {
    std::vector<std::wstring> learned;
    for (const std::wstring& place : places) {
      av::ScopedFileHandle found;
      if (!OpenSameFile(place, ours, &found)) continue;
      // Deleted through the place it really is: a delete that goes by the
      // path the handle was opened with may lead elsewhere by the time it
      // is closed.
      std::wstring real;
      if (av::GetFinalPath(found.Get(), &real) == ERROR_SUCCESS && OpenSameFile(real, ours, &found)) {
        learned.push_back(real);
      }
      av::DeleteFolderOnClose(found.Get());
    }
    for (std::wstring& place : learned) {
      if (std::find(places.begin(), places.end(), place) == places.end()) places.push_back(std::move(place));
    }
  }
}

// Moves the saved link into the held folder and checks that it is where the
// folder was when it was verified: the folder must still be there before the
// move, and the file there after it. On failure the file may be anywhere.
DWORD MoveIntoHeldFolder(HANDLE file, const ShortcutFolder& folder, const std::wstring& name) {
  std::wstring now;
  DWORD error = av::GetFinalPath(folder.handle.Get(), &now);
  if (error != ERROR_SUCCESS) return error;
  if (!av::SamePath(now, folder.strFinalPath)) return ERROR_REPARSE_ATTRIBUTE_CONFLICT;
  error = av::MoveFileIntoFolder(file, folder.handle.Get(), name, true);
  std::wstring landed;
  if (error == ERROR_SUCCESS && (av::GetFinalPath(file, &landed) != ERROR_SUCCESS ||
                                 !av::SamePath(landed, folder.strFinalPath + L'\\' + name))) {
    error = ERROR_REPARSE_ATTRIBUTE_CONFLICT;
  }
  return error;
}

// Writes a link that does not exist yet straight into the held folder: the
// file is created relative to the folder's handle (which never goes through
// an existing name, and goes by the handle, not by a path), then filled. ERROR_ALREADY_EXISTS when the name is taken.
DWORD WriteNewShortcut(const ShortcutFolder& folder, const std::wstring& name, const std::string& bytes) {
  av::ScopedFileHandle file;
  DWORD error = av::OpenFileInFolder(folder.handle.Get(), name, FILE_WRITE_DATA | DELETE, 0,
                                     av::FileDisposition::kCreateNew, &file);
  if (error != ERROR_SUCCESS) return error;
  DWORD written = 0;
  if (!::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size() || !::FlushFileBuffers(file.Get())) {
    error = ::GetLastError() != ERROR_SUCCESS ? ::GetLastError() : ERROR_WRITE_FAULT;
    // Half a link is no link: it goes when the handle closes.
    av::DeleteFolderOnClose(file.Get());
  }
  return error;
}

// Creates the file `path` (it must not exist) with `bytes`, flushed to disk.
DWORD WriteNewFile(const std::wstring& path, const std::string& bytes) {
  const av::ScopedFileHandle file(
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return ::GetLastError();
  DWORD written = 0;
  if (!::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size() || !::FlushFileBuffers(file.Get())) {
    return ::GetLastError() != ERROR_SUCCESS ? ::GetLastError() : ERROR_WRITE_FAULT;
  }
  return ERROR_SUCCESS;
}

}  // namespace

HRESULT WriteShortcut(ShortcutSaving* saving, const std::wstring& engine_path, const ShortcutEntry& entry,
                      const ShortcutFolder& folder, const ShortcutUser* writer) {
  // A new link is written in place through the held folder; only one that
  // replaces a file goes the way of the private folder and a move.
  std::string bytes;
  if (FAILED(SaveShortcutBytes(entry, engine_path, &bytes))) {
    bytes.clear();
  } else {
    const ShortcutUser::Scope as_user(writer);
    DWORD error = as_user.Error();
    if (error == ERROR_SUCCESS) error = WriteNewShortcut(folder, ShortcutFileName(entry), bytes);
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return HRESULT_FROM_WIN32(error);
  }
  if (saving->strPrivateFolder.empty()) {
    const DWORD error = saving->makePrivateFolder(&saving->strPrivateFolder);
    if (error != ERROR_SUCCESS) {
      saving->strPrivateFolder.clear();
      return HRESULT_FROM_WIN32(error);
    }
  }
  const std::wstring saved = saving->strPrivateFolder + L"shortcut-" + av::DecimalText(++saving->nSaved) + L".lnk";
  // The bytes built above are the file the link object would save, written
  // by one call instead of the link object's many small writes; it builds
  // the file itself only where they could not be had.
  const HRESULT result =
      bytes.empty()
          ? CreateShortcut(entry.strLocation, entry.strIcon, engine_path, saved, entry.strCommand, entry.strId)
          : HRESULT_FROM_WIN32(WriteNewFile(saved, bytes));
  if (FAILED(result)) {
    ::DeleteFileW(saved.c_str());
    return result;
  }
  av::ScopedFileHandle file(::CreateFileW(saved.c_str(), DELETE | READ_CONTROL | WRITE_DAC, 0, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) {
    const DWORD error = ::GetLastError();
    ::DeleteFileW(saved.c_str());
    return HRESULT_FROM_WIN32(error);
  }
  // Who the file is, taken while it is in the private folder, to find it
  // again should the move take it elsewhere.
  BY_HANDLE_FILE_INFORMATION identity = {};
  if (!::GetFileInformationByHandle(file.Get(), &identity)) {
    const DWORD error = ::GetLastError();
    file.Reset();
    ::DeleteFileW(saved.c_str());
    return HRESULT_FROM_WIN32(error);
  }
  DWORD error = av::TakeInheritedAccess(file.Get(), folder.handle.Get());
  if (error == ERROR_SUCCESS) {
    const ShortcutUser::Scope as_user(writer);
    error = as_user.Error();
    if (error == ERROR_SUCCESS) {
      error = MoveIntoHeldFolder(file.Get(), folder, ShortcutFileName(entry));
    }
  }
  if (error != ERROR_SUCCESS) {
    RemoveSavedFile(&file, identity,
                    {saved, WithoutTrailingBackslash(entry.strLocation) + L'\\' + ShortcutFileName(entry)});
  }
  return HRESULT_FROM_WIN32(error);
}
