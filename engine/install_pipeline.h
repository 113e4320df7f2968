// The walk over the install file table that puts each file in place.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>

#include "registry/uninstall_entry.h"

// What one run of the pipeline works with.
struct InstallPipelineContext {
  HWND hOwner = nullptr;                 // owner for the Program Files lookup
  std::wstring strPayloadFolder;         // temporary copies, trailing backslash
  const std::atomic<int>* pbCancel = nullptr;
  std::function<void(int)> showFileProgress;  // row index about to be handled
  std::wstring* pstrError = nullptr;     // "* %d: %s" when the run fails
  // The system error of a failed run; ERROR_INSTALL_FAILURE when it stopped
  // because the runtime is still missing; left alone on a cancel.
  DWORD* pdwError = nullptr;
  DWORD dwRowPauseMs = 100;              // pause before each row
  HMODULE hPayloadModule = nullptr;      // records the payloads' digests
  std::function<void(const std::wstring&)> log;  // one line per decision; may be unset
  UninstallTexts uninstallTexts;         // display texts of the uninstall entry
};

// Walks the table: 3 when every row was handled and the product recorded,
// 5 when cancelled or a follow-up step asked to stop, -1 when a target could
// not be replaced or the payload or Program Files folder is not a local
// absolute path (the reason in *pstrError and *pdwError).
int RunInstallPipeline(const InstallPipelineContext& context);
