#include "engine/payload_folder.h"

#include <sddl.h>

#include <cwchar>

#include "platform/file_system.h"
#include "platform/held_folder.h"

namespace {

// A name that is new on each call within the run and across runs.
std::wstring UniqueFolderName(unsigned attempt) {
  LARGE_INTEGER counter = {};
  ::QueryPerformanceCounter(&counter);
  wchar_t name[64];
  std::swprintf(name, 64, L"%ls%08lX-%08lX-%04X", PRIVATE_FOLDER_PREFIX, ::GetCurrentProcessId(),
                static_cast<unsigned long>(counter.LowPart ^ ::GetTickCount()), attempt);
  return name;
}

// Deletes the files of an open folder and the folder itself.
void RemoveHeldFolder(av::ScopedFileHandle* folder) {
  av::DeleteFilesInFolder(folder->Get());
  av::DeleteFolderOnClose(folder->Get());
  folder->Reset();
}

}  // namespace

void RemoveStalePayloadFolders(const std::wstring& parent) {
  WIN32_FIND_DATAW found;
  const av::ScopedFindHandle search(
      ::FindFirstFileW((parent + PRIVATE_FOLDER_PREFIX + L'*').c_str(), &found));
  if (!search) return;
  do {
    // A link or junction is never followed: neither it nor what it leads to
    // is ours. The listing shows it (so does a path under Wine); the open
    // below checks the handle's final path as well.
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
    RemoveHeldFolder(&folder);
  } while (::FindNextFileW(search.Get(), &found));
}

DWORD PayloadFolder::Create(const std::wstring& parent) {
  Remove();
  if (!IsLocalAbsolutePath(parent) || parent.back() != L'\\') return ERROR_BAD_PATHNAME;
  RemoveStalePayloadFolders(parent);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(PRIVATE_FOLDER_SDDL, SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    return ::GetLastError();
  }
  const av::ScopedLocalMemory descriptor_owner(descriptor);
  // The folder is made with its access list and opened in one call, so
  // nothing can sit in it before it is protected nor take its place before it
  // is held; an existing name is never reused.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::wstring candidate = parent + UniqueFolderName(attempt);
    const DWORD error = av::CreateHeldFolder(candidate, descriptor, &handle_);
    if (error == ERROR_SUCCESS) {
      path_ = candidate + L'\\';
      return ERROR_SUCCESS;
    }
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return error;
  }
  return ERROR_ALREADY_EXISTS;
}

void PayloadFolder::Remove() {
  if (handle_) RemoveHeldFolder(&handle_);
  path_.clear();
}
