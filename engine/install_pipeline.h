// The walk over the install file table that puts each file in place.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>

#include "engine/install_failure.h"
#include "engine/install_file_table.h"
#include "registry/uninstall_entry.h"

class RollbackJournal;

// What one run of the pipeline works with.
struct InstallPipelineContext {
  std::wstring strProgramFiles;          // the Program Files folder, no trailing backslash
  std::wstring strPayloadFolder;         // temporary copies, trailing backslash
  const std::atomic<int>* pbCancel = nullptr;
  // Set when a package run says that Windows must restart to complete what
  // it installed; may be null.
  std::atomic<bool>* pbRestartRequired = nullptr;
  // When set with the cancel flag, the stop is the session's end (kSessionEnding).
  const std::atomic<bool>* pbSessionEnding = nullptr;
  std::function<void(int)> showFileProgress;  // row index about to be handled
  DWORD dwRowPauseMs = 100;              // pause before each row
  HMODULE hPayloadModule = nullptr;      // records the payloads' digests
  std::function<void(const std::wstring&)> log;  // one line per decision; may be unset
  UninstallTexts uninstallTexts;         // display texts of the uninstall entry
  // Writes down every change before it is made, so that a run that does not
  // complete can be put back; committed once the product is recorded. May
  // be null (nothing is written down).
  RollbackJournal* pJournal = nullptr;
};

// Walks `table` (the installer's, GetInstallFileTable(), in a real run),
// setting each handled row's nResult: 3 when every row was handled and the
// product recorded;
// 5 when cancelled or the runtime is still missing after its package ran;
// -1 when a target could not be replaced, a file put in place is not its
// payload, the install directory or its journal cannot be made, or the
// payload or Program Files folder is not a local absolute path. On 5 and -1,
// *failure says why.
int RunInstallPipeline(InstallFileRows table, const InstallPipelineContext& context,
                       InstallFailure* failure);
