#include "engine/install_thread.h"

#include "engine/install_file_table.h"
#include "engine/install_pipeline.h"
#include "engine/payload_extraction.h"

BOOL CAVEngineInstallThread::InitInstance() {
  for (InstallFileEntry& row : GetInstallFileTable()) row.nResult = 0;
  return TRUE;
}

BOOL CAVEngineInstallThread::OnIdle(LONG) {
  // FALSE lets the loop block until the quit that the run posted is seen.
  return InstallStep() ? TRUE : FALSE;
}

int CAVEngineInstallThread::ExitInstance() {
  if (m_request.pRunControl) m_request.pRunControl->m_bCancel = 0;
  DeleteExtractedPayloads(&m_payloadFolder);
  m_processScan.reset();
  return CWinThread::ExitInstance();
}

void CAVEngineInstallThread::SetRequest(InstallRequest request) { m_request = std::move(request); }

void CAVEngineInstallThread::Log(const std::wstring& text) {
  if (m_request.pipeline.log) m_request.pipeline.log(text);
}

bool CAVEngineInstallThread::InstallStep() {
  if (!m_request.postProgress || m_bDone) return false;
  m_bDone = true;
  InstallFailure failure;
  if (Prepare(&failure) == 1) {
    m_request.postProgress(RunProgress::kInstalling);
    InstallPipelineContext context = m_request.pipeline;
    context.strPayloadFolder = m_payloadFolder.Path();
    context.pbCancel = &m_request.pRunControl->m_bCancel;
    context.pbRestartRequired = &m_request.pRunControl->m_bRestartRequired;
    context.pbSessionEnding = &m_request.pRunControl->m_bSessionEnding;
    failure = RunInstallPipeline(GetInstallFileTable(), context);
  }
  Finish(failure);
  return true;
}

int CAVEngineInstallThread::Prepare(InstallFailure* failure) {
  // The processes holding targets are looked for (and ended after asking)
  // on a thread of their own while the payloads are extracted and checked:
  // the look reads every running process, the extraction writes the private
  // copies, and neither touches an install target. Both have finished before
  // the pipeline touches its first file; a decline still installs nothing,
  // and the private copies go with the worker.
  int processes_closed = 1;
  if (m_request.closeProcessesUsingTargets) {
    m_processScan = std::make_unique<av::ConcurrentWork>(
        [this, &processes_closed] { processes_closed = m_request.closeProcessesUsingTargets(); });
  }
  InstallFailure extraction_failure;
  const int extracted = ExtractAllPayloads(m_request.pipeline.hPayloadModule, &m_payloadFolder, &extraction_failure);
  if (m_processScan) m_processScan->Wait();
  if (processes_closed == 0) {
    *failure = InstallFailure::Because(FailureReason::kProcessesKept);
    return 0;
  }
  // Without its own copies the run must not go on: nothing is installed.
  if (extracted != 1) {
    *failure = extraction_failure;
    return 0;
  }
  Log(L"payloads extracted and checked in " + m_payloadFolder.Path());
  return 1;
}

void CAVEngineInstallThread::Finish(const InstallFailure& failure) {
  if (m_request.finished) m_request.finished(failure);
  m_request.postProgress(RunProgress::kEnded);
  ::PostQuitMessage(0);
}
