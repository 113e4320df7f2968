#include "platform/private_folder.h"

#include <sddl.h>

#include <cwchar>

#include "platform/file_system.h"
#include "platform/held_folder.h"
#include "platform/number_text.h"

namespace {

// A name that is new on each call within the run and across runs.
std::wstring UniqueFolderName(unsigned attempt) {
  LARGE_INTEGER counter = {};
  ::QueryPerformanceCounter(&counter);
  return PRIVATE_FOLDER_PREFIX + av::HexText(::GetCurrentProcessId(), 8) + L'-' +
         av::HexText(counter.LowPart ^ ::GetTickCount(), 8) + L'-' + av::HexText(attempt, 4);
}

// Deletes the files of an open folder and the folder itself: a folder of
// this run quickly, a stale one file by file as DeleteFilesInFolder checks.
enum class FolderOwner { kThisRun, kEndedRun };
void RemoveHeldFolder(av::ScopedFileHandle* folder, FolderOwner owner) {
  if (owner == FolderOwner::kThisRun) {
    av::DeleteFilesInOwnFolder(folder->Get());
  } else {
    av::DeleteFilesInFolder(folder->Get());
  }
  av::DeleteFolderOnClose(folder->Get());
  folder->Reset();
}

}  // namespace

void RemoveStalePayloadFolders(const std::wstring& parent) {
  // An empty or relative parent would list the current (download) folder.
  if (!IsLocalAbsolutePath(parent) || parent.back() != L'\\') return;
  WIN32_FIND_DATAW found;
  const av::ScopedFindHandle search(
      ::FindFirstFileW((parent + PRIVATE_FOLDER_PREFIX + L'*').c_str(), &found));
  if (!search) return;
  do {
    // A link or junction is never followed: neither it nor what it leads to
    // is ours. The listing shows it (also where a handle opened through it
    // would not); the open below checks the handle's final path as well.
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
        FILE_ATTRIBUTE_DIRECTORY) {
      continue;
    }
    const std::wstring path = parent + found.cFileName;
    // A running installer holds its folder without sharing deletion, so the
    // open fails for it; only folders of ended runs are removed, and of
    // those only the plain files with one name, then the folder if empty.
    av::ScopedFileHandle folder;
    if (av::OpenHeldFolder(path, &folder) != ERROR_SUCCESS) continue;
    RemoveHeldFolder(&folder, FolderOwner::kEndedRun);
  } while (::FindNextFileW(search.Get(), &found));
}

DWORD PrivateFolderDescriptor(av::ScopedLocalMemory* descriptor) {
  PSECURITY_DESCRIPTOR made = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(PRIVATE_FOLDER_SDDL, SDDL_REVISION_1, &made,
                                                              nullptr)) {
    return ::GetLastError();
  }
  descriptor->Reset(made);
  return ERROR_SUCCESS;
}

DWORD PayloadFolder::Create(const std::wstring& parent) {
  Remove();
  if (!IsLocalAbsolutePath(parent) || parent.back() != L'\\') return ERROR_BAD_PATHNAME;
  // The temporary folder is the user's to point anywhere: it is used only
  // when it is the folder its path names, and the private folder is made
  // relative to its handle, so that it lands there and nowhere else.
  av::ScopedFileHandle parent_folder;
  std::wstring parent_final;
  const std::wstring parent_path = parent.size() > 3 ? parent.substr(0, parent.size() - 1) : parent;
  DWORD error = av::OpenVerifiedFolder(parent_path, &parent_folder, &parent_final);
  // A missing temporary folder is a path not found, whichever part is missing.
  if (error == ERROR_FILE_NOT_FOUND) error = ERROR_PATH_NOT_FOUND;
  if (error != ERROR_SUCCESS) return error;
  if (parent_final.empty() || parent_final.back() != L'\\') parent_final += L'\\';
  RemoveStalePayloadFolders(parent);
  av::ScopedLocalMemory descriptor;
  error = PrivateFolderDescriptor(&descriptor);
  if (error != ERROR_SUCCESS) return error;
  // The folder is made with its access list and opened in one call, so
  // nothing can sit in it before it is protected nor take its place before it
  // is held; an existing name is never reused.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::wstring name = UniqueFolderName(attempt);
    error = av::CreateHeldFolderIn(parent_folder.Get(), name, descriptor.Get(), &handle_);
    if (error == ERROR_SUCCESS) {
      path_ = parent_final + name + L'\\';
      return ERROR_SUCCESS;
    }
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return error;
  }
  return ERROR_ALREADY_EXISTS;
}

void PayloadFolder::Remove() {
  if (handle_) RemoveHeldFolder(&handle_, FolderOwner::kThisRun);
  path_.clear();
}
