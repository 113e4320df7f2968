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
  return CWinThread::ExitInstance();
}

void CAVEngineInstallThread::SetRequest(InstallRequest request) {
  m_request = std::move(request);
  m_pOwnerDlg = m_request.pOwnerDlg;
}

void CAVEngineInstallThread::Post(int status, LPARAM lparam) {
  ::PostMessageW(m_pOwnerDlg->hWnd, WM_INSTALL_STATUS, static_cast<WPARAM>(status), lparam);
}

void CAVEngineInstallThread::Log(const std::wstring& text) {
  if (m_request.pipeline.log) m_request.pipeline.log(text);
}

bool CAVEngineInstallThread::InstallStep() {
  if (m_pOwnerDlg == nullptr || m_bDone) return false;
  m_bDone = true;
  InstallFailure failure;
  if (Prepare(&failure) == 1) {
    Post(INSTALL_STATUS_INSTALLING, 0);
    InstallPipelineContext context = m_request.pipeline;
    context.strPayloadFolder = m_payloadFolder.Path();
    context.pbCancel = &m_request.pRunControl->m_bCancel;
    RunInstallPipeline(GetInstallFileTable(), context, &failure);
  }
  Finish(failure);
  return true;
}

int CAVEngineInstallThread::Prepare(InstallFailure* failure) {
  if (m_request.closeProcessesUsingTargets && m_request.closeProcessesUsingTargets() == 0) {
    *failure = InstallFailure::Because(FailureReason::kProcessesKept);
    return 0;
  }
  // Without its own copies the run must not go on: nothing is installed.
  if (ExtractAllPayloads(m_request.pipeline.hPayloadModule, &m_payloadFolder, failure) != 1) return 0;
  Log(L"payloads extracted and checked in " + m_payloadFolder.Path());
  return 1;
}

namespace {

// The log line of a run that ended without completing.
std::wstring FailureLogLine(const InstallFailure& failure, const std::wstring& detail) {
  switch (failure.reason) {
    case FailureReason::kProcessesKept:
      return L"stopped: the processes that hold engine files were left running";
    case FailureReason::kCancelled:
      return L"stopped: cancelled";
    case FailureReason::kRuntimeMissing:
      return L"stopped: " + failure.strFile + L": the runtime is still missing after the package ran";
    default:
      return L"failed: " + detail;
  }
}

}  // namespace

void CAVEngineInstallThread::Finish(const InstallFailure& failure) {
  m_strError = FormatFailureDetail(failure);
  if (failure.Failed()) Log(FailureLogLine(failure, m_strError));
  m_pOwnerDlg->m_failure = failure;
  m_pOwnerDlg->m_strErrorDetail = m_strError;
  // A declined preparation ends the dialog; every other end leaves it open.
  const LPARAM lparam = failure.reason == FailureReason::kProcessesKept ? 0 : 1;
  Post(InstallStatusFor(failure), lparam);
  ::PostQuitMessage(0);
  // Nothing more goes to the dialog from here on.
  m_pOwnerDlg = nullptr;
}
