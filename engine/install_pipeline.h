// The walk over the install file table that puts each file in place.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>

// What one run of the pipeline works with.
struct InstallPipelineContext {
  HWND hOwner = nullptr;                 // owner for the Program Files lookup
  std::wstring strPayloadFolder;         // temporary copies, trailing backslash
  const std::atomic<int>* pbCancel = nullptr;
  std::function<void(int)> showFileProgress;  // row index about to be handled
  std::wstring* pstrError = nullptr;     // "* %d: %s" when the run fails
  DWORD dwRowPauseMs = 100;              // pause before each row
};

// Walks the table: 3 when every row was handled and the product recorded,
// 5 when cancelled or a follow-up step asked to stop, -1 when deleting or
// copying a target failed (the reason in *pstrError).
int RunInstallPipeline(const InstallPipelineContext& context);
