// What the pipeline does after a row's copy step and after the last row.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>

#include "engine/install_failure.h"
#include "engine/install_file_table.h"
#include "registry/uninstall_entry.h"

class RollbackJournal;

// Where a row's follow-up steps act and what they check against.
struct FollowUpPlace {
  std::wstring strTargetFolder;       // the row's target folder
  std::wstring strTargetPath;         // the row's installed file
  std::wstring strProgramFiles;       // the Program Files folder, no trailing backslash
  std::wstring strPrivateFolder;      // the private payload folder, trailing backslash
  HMODULE hPayloadModule = nullptr;   // records the payloads' digests
  RollbackJournal* pJournal = nullptr;  // writes down what is changed; may be null
  // Set when a package run says that Windows must restart to complete what
  // it installed; may be null.
  std::atomic<bool>* pbRestartRequired = nullptr;
};

// Runs the follow-up steps of `row`. True to go on; false, with *failure
// saying why, when the runtime is still missing after its package ran, a
// file just put in place is to be registered or run but is not the payload
// the module records, the runtime package's unpack folder cannot be made,
// or the journal cannot write down a registration or a new plug-in key
// before it is made.
bool RunFollowUpSteps(const InstallFileEntry& row, const FollowUpPlace& place, bool copy_left_out,
                     InstallFailure* failure, const std::function<void(const std::wstring&)>& log);

// Records the installed product in the registry: the shared-DLL counts of a
// first installation and the uninstall entry with `texts` and the installed
// files' size `size_kib`, for the install directory `install_directory`.
void RecordInstalledProduct(const std::wstring& install_directory, const UninstallTexts& texts, DWORD size_kib);
