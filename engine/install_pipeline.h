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
// setting each handled row's nResult, and returns what stopped the run:
// nothing when every row was handled and the product recorded; a cancel,
// the session's end, or the runtime still missing after its package ran;
// a target that could not be replaced, a file put in place that is not its
// payload, an install directory or journal that cannot be made, or a
// payload or Program Files folder that is not a local absolute path.
InstallFailure RunInstallPipeline(InstallFileRows table, const InstallPipelineContext& context);
