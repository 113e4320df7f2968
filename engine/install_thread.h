// The worker thread that prepares and runs one installation.
#pragma once

#include <functional>
#include <memory>

#include "engine/install_failure.h"
#include "engine/install_pipeline.h"
#include "engine/install_person.h"
#include "engine/install_run_control.h"
#include "platform/private_folder.h"
#include "platform/thread_run.h"
#include "framework/worker_thread.h"

// Everything a worker needs for its run, handed over by the install session
// in one piece before the thread is resumed.
struct InstallRequest {
  // Tells how far the run has come without waiting for it; called on the
  // worker's thread. A request without it does nothing.
  std::function<void(RunProgress)> postProgress;
  // Takes what ended the run (nothing failed for a completed one), once,
  // on the worker's thread, before the final status is posted.
  std::function<void(const InstallFailure&)> finished;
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
  // Runs the preparation and then the pipeline, once, and hands what ended
  // the run to the session. Returns true when it ran; false when there is
  // nothing to do.
  bool InstallStep();

 private:
  // The preparation: ends the processes that hold targets (after asking)
  // while it extracts the payloads. 1 to go on, 0 with *failure set.
  int Prepare(InstallFailure* failure);
  // Hands `failure` to the session, tells that the run has ended and ends
  // the thread's loop.
  void Finish(const InstallFailure& failure);
  void Log(const std::wstring& text);

  InstallRequest m_request;
  bool m_bDone = false;
  PayloadFolder m_payloadFolder;
  // The look for processes holding targets; its thread ends with the worker.
  std::unique_ptr<av::ConcurrentWork> m_processScan;
};
