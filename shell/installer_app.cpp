#include "shell/installer_app.h"

#include <commctrl.h>
#include <ole2.h>

#include "shell/exit_codes.h"
#include "shell/installer_dialog.h"

CRORadazuDeruvirodApp::CRORadazuDeruvirodApp()
    : m_instanceMutex(TRUE, INSTANCE_MUTEX_NAME), m_endState(InstallEndState::kAlreadyRunning) {}

BOOL CRORadazuDeruvirodApp::InitInstance() {
  // A second installer ends here, before it loads anything beyond the kernel.
  if (!m_instanceMutex.Lock(200)) return FALSE;
  m_pinnedLibraries = av::PinSystemLibraries();
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&controls);
  CWinApp::InitInstance();
  ::OleInitialize(nullptr);
  {
    CRORadazuDeruvirodDlg dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_endState = dialog.EndState();
    m_pMainWnd = nullptr;
  }
  ::OleUninitialize();
  return FALSE;
}

int CRORadazuDeruvirodApp::ExitInstance() {
  m_instanceMutex.Unlock();
  return ExitCodeFor(m_endState);
}
