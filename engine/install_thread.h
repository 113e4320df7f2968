// The worker thread that prepares and runs one installation.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/install_status.h"
#include "engine/payload_folder.h"
#include "registry/uninstall_entry.h"
#include "framework/worker_thread.h"

class CAVEngineInstallThread : public CWinThread {
 public:
  CAVEngineInstallThread() = default;

  BOOL InitInstance() override;
  BOOL OnIdle(LONG count) override;
  int ExitInstance() override;

  // One step of the run, driven by the dialog's last stored status. Returns
  // true when it did something; false when it waits for the next status.
  bool InstallStep();
  // Reports that row `i` is about to be handled; the dialog draws it.
  void ShowFileProgress(int i);

  // Set by the dialog before the thread is resumed; never changed afterwards.
  InstallDialogLink* m_pOwnerDlg = nullptr;
  std::shared_ptr<InstallRunControl> m_pRunControl = std::make_shared<InstallRunControl>();
  // Ends the processes that hold install targets after asking; 0 when the
  // user declined. Unset means nothing to end.
  std::function<int()> m_closeProcessesUsingTargets;
  // The module whose resources hold the payloads.
  HMODULE m_hPayloadModule = nullptr;
  DWORD m_dwRowPauseMs = 100;  // pause before each row
  // Draws the progress of row `i` in the owner's window (from this thread).
  std::function<void(int)> m_showFileProgress;
  UninstallTexts m_uninstallTexts;  // display texts of the uninstall entry
  std::function<void(const std::wstring&)> m_log;  // one line per event; may be unset
  std::wstring m_strError;

 private:
  void Post(int status, LPARAM lparam);
  // Posts the final status with lParam 1 and ends the thread's loop.
  void Finish(int status);
  void Log(const std::wstring& text);
  bool m_bPrepared = false;
  PayloadFolder m_payloadFolder;
};
