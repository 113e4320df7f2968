#include "engine/install_thread.h"

#include "engine/install_file_table.h"
#include "engine/install_pipeline.h"
#include "engine/payload_extraction.h"
#include "platform/error_text.h"

BOOL CAVEngineInstallThread::InitInstance() {
  for (InstallFileEntry& row : GetInstallFileTable()) row.nResult = 0;
  return TRUE;
}

BOOL CAVEngineInstallThread::OnIdle(LONG) {
  // FALSE lets the loop block until the dialog posts after its next status.
  return InstallStep() ? TRUE : FALSE;
}

int CAVEngineInstallThread::ExitInstance() {
  m_pRunControl->m_bCancel = 0;
  DeleteExtractedPayloads(&m_payloadFolder);
  return CWinThread::ExitInstance();
}

void CAVEngineInstallThread::Post(int status, LPARAM lparam) {
  ::PostMessageW(m_pOwnerDlg->hWnd, WM_INSTALL_STATUS, static_cast<WPARAM>(status), lparam);
}

void CAVEngineInstallThread::Log(const std::wstring& text) {
  if (m_log) m_log(text);
}

void CAVEngineInstallThread::Finish(int status) {
  Post(status, 1);
  ::PostQuitMessage(0);
  // Not asked again: the dialog's status stays as it was until the quit is seen.
  m_pOwnerDlg = nullptr;
}

bool CAVEngineInstallThread::InstallStep() {
  if (m_pOwnerDlg == nullptr) return false;
  const int status = m_pOwnerDlg->m_nInstallStatus;
  if (status == INSTALL_STATUS_PREPARING && !m_bPrepared) {
    m_bPrepared = true;
    if (m_closeProcessesUsingTargets && m_closeProcessesUsingTargets() == 0) {
      Post(INSTALL_STATUS_CANCELLED, 0);
      ::PostQuitMessage(0);
      return true;
    }
    DWORD error = ERROR_SUCCESS;
    std::wstring file_name;
    if (ExtractAllPayloads(m_hPayloadModule, &m_payloadFolder, &error, &file_name) != 1) {
      // Without its own copies the run must not go on: nothing is installed.
      m_strError = FormatErrorDetail(error, file_name);
      Log(L"preparation failed: " + m_strError);
      m_pOwnerDlg->m_strErrorDetail = m_strError;
      m_pOwnerDlg->m_dwError = error;
      Finish(INSTALL_STATUS_FAILED);
      return true;
    }
    Log(L"payloads extracted and checked in " + m_payloadFolder.Path());
    Post(INSTALL_STATUS_INSTALLING, 0);
    return true;
  }
  if (status == INSTALL_STATUS_INSTALLING) {
    InstallPipelineContext context;
    context.hOwner = m_pOwnerDlg->hWnd;
    context.strPayloadFolder = m_payloadFolder.Path();
    context.pbCancel = &m_pRunControl->m_bCancel;
    context.showFileProgress = [this](int i) { ShowFileProgress(i); };
    context.pstrError = &m_strError;
    context.hPayloadModule = m_hPayloadModule;
    context.dwRowPauseMs = m_dwRowPauseMs;
    context.log = m_log;
    context.uninstallTexts = m_uninstallTexts;
    DWORD error = 0;
    context.pdwError = &error;
    const int result = RunInstallPipeline(context);
    if (result == INSTALL_STATUS_FAILED) m_pOwnerDlg->m_strErrorDetail = m_strError;
    m_pOwnerDlg->m_dwError = error;
    Finish(result);
    return true;
  }
  return false;
}

void CAVEngineInstallThread::ShowFileProgress(int i) {
  if (m_pOwnerDlg == nullptr || !m_showFileProgress) return;
  m_showFileProgress(i);
}
