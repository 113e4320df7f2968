// The administrators-only private folder: the one below the temporary
// folder that holds the extracted payloads (and the runtime package's
// unpack folder), and the access list that the rollback folders share.
#pragma once

#include <windows.h>

#include <string>

#include "platform/scoped_handle.h"

// Access list of the folder: full control for Administrators and SYSTEM,
// inherited by what it holds; protected, so nothing of the parent's applies.
inline constexpr wchar_t PRIVATE_FOLDER_SDDL[] = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
// Names of the folders: the prefix, then process id, a counter and an attempt.
inline constexpr wchar_t PRIVATE_FOLDER_PREFIX[] = L"AvSetup-";

// The security descriptor of PRIVATE_FOLDER_SDDL, owned by `descriptor`.
// ERROR_SUCCESS or the system's error.
DWORD PrivateFolderDescriptor(av::ScopedLocalMemory* descriptor);

// A new folder inside the temporary folder, created with an access list that
// admits only the Administrators group and SYSTEM. The user's temporary
// folder is writable by that user's unelevated programs; a private folder
// keeps them from replacing a payload between extraction and copy, and the
// handle held from creation to removal keeps them from renaming the folder
// away and putting another one under its name.
class PayloadFolder {
 public:
  PayloadFolder() = default;
  PayloadFolder(const PayloadFolder&) = delete;
  PayloadFolder& operator=(const PayloadFolder&) = delete;
  ~PayloadFolder() { Remove(); }

  // Removes earlier private folders below `parent` that no running installer
  // holds, then creates and holds a folder with a new name there. `parent`
  // must be a local absolute path ending with a backslash. 0 on success, else
  // the system error; on failure Path() is empty.
  DWORD Create(const std::wstring& parent);

  // The folder with a trailing backslash, or empty before Create.
  const std::wstring& Path() const { return path_; }

  // Deletes the files in the folder, then the folder itself.
  void Remove();

 private:
  std::wstring path_;
  av::ScopedFileHandle handle_;
};

// Removes the private folders below `parent` left by installers that were
// ended before they could clean up. Folders that a running installer holds,
// links and junctions (and where they lead), and folders whose real place is
// not the one listed are left alone; inside a folder that is removed, only
// plain files with one name are deleted, never a link's target. Nothing
// happens for a `parent` that is not local absolute with a trailing
// backslash (an empty one, say).
void RemoveStalePayloadFolders(const std::wstring& parent);
