// The worker thread that prepares and runs one installation.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/install_failure.h"
#include "engine/install_pipeline.h"
#include "engine/install_status.h"
#include "platform/private_folder.h"
#include "framework/worker_thread.h"

// Everything a worker needs for its run, handed over by the dialog in one
// piece before the thread is resumed.
struct InstallRequest {
  InstallDialogLink* pOwnerDlg = nullptr;  // the dialog's side; outlives the worker
  std::shared_ptr<InstallRunControl> pRunControl = std::make_shared<InstallRunControl>();
  // Ends the processes that hold install targets after asking; 0 when the
  // user declined. Unset means nothing to end.
  std::function<int()> closeProcessesUsingTargets;
  // The pipeline's settings; the payload folder and the cancel flag are the
  // worker's own and set by it.
  InstallPipelineContext pipeline;
};

class CAVEngineInstallThread : public CWinThread {
 public:
  CAVEngineInstallThread() = default;

  BOOL InitInstance() override;
  BOOL OnIdle(LONG count) override;
  int ExitInstance() override;

  // Takes the run's request; called once, before the thread is resumed.
  void SetRequest(InstallRequest request);
  // Runs the preparation and then the pipeline, once, and reports the end
  // to the dialog. Returns true when it ran; false when there is nothing to do.
  bool InstallStep();

  // The dialog that started the worker; set by SetRequest, never changed
  // afterwards until the final status is posted.
  InstallDialogLink* m_pOwnerDlg = nullptr;
  std::wstring m_strError;  // "* %d: %s" of the failure that ended the run

 private:
  // The preparation: ends the processes that hold targets (after asking) and
  // extracts the payloads. 1 to go on, 0 with *failure set.
  int Prepare(InstallFailure* failure);
  // Formats and logs `failure` once, hands it to the dialog, posts the final
  // status and ends the thread's loop.
  void Finish(const InstallFailure& failure);
  void Post(int status, LPARAM lparam);
  void Log(const std::wstring& text);

  InstallRequest m_request;
  bool m_bDone = false;
  PayloadFolder m_payloadFolder;
};
