#include "engine/payload_folder.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cwchar>

#include "engine/install_file_table.h"
#include "platform/scoped_handle.h"

namespace {

// A name that is new on each call within the run and across runs.
std::wstring UniqueFolderName(unsigned attempt) {
  LARGE_INTEGER counter = {};
  ::QueryPerformanceCounter(&counter);
  wchar_t name[64];
  std::swprintf(name, 64, L"AvSetup-%08lX-%08lX-%04X", ::GetCurrentProcessId(),
                static_cast<unsigned long>(counter.LowPart ^ ::GetTickCount()), attempt);
  return name;
}

}  // namespace

unsigned long PayloadFolder::Create(const std::wstring& parent) {
  Remove();
  if (parent.empty()) return ERROR_PATH_NOT_FOUND;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(PRIVATE_FOLDER_SDDL, SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    return ::GetLastError();
  }
  const av::ScopedLocalMemory descriptor_owner(descriptor);
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor, FALSE};
  // The folder is made with its access list in one call, so nothing can sit
  // in it before it is protected; an existing name is never reused.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::wstring candidate = parent + UniqueFolderName(attempt);
    if (::CreateDirectoryW(candidate.c_str(), &attributes)) {
      path_ = candidate + L'\\';
      return ERROR_SUCCESS;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS) return error;
  }
  return ERROR_ALREADY_EXISTS;
}

void PayloadFolder::Remove() {
  if (path_.empty()) return;
  for (const InstallFileEntry& row : GetInstallFileTable()) {
    ::DeleteFileW((path_ + row.pszFileName).c_str());
  }
  ::RemoveDirectoryW(path_.c_str());
  path_.clear();
}
