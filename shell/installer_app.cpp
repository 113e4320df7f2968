#include "shell/installer_app.h"

#include <commctrl.h>
#include <ole2.h>

#include "framework/ui_text.h"
#include "platform/error_text.h"
#include "platform/number_text.h"
#include "shell/exit_codes.h"
#include "shell/run_options.h"
#include "shell/installer_dialog.h"
#include "resources/resource.h"

CRORadazuDeruvirodApp::CRORadazuDeruvirodApp()
    : m_instanceMutex(TRUE, INSTANCE_MUTEX_NAME), m_endState(InstallEndState::kAlreadyRunning) {}

BOOL CRORadazuDeruvirodApp::InitInstance() {
  const RunOptions options = ReadRunOptions(::GetCommandLineW());
  if (!OpenLog(options)) return FALSE;
  m_log.Write(av::DescribeStartupProtections(m_protections));
  if (options.dwError != ERROR_SUCCESS) {
    // Options that cannot be read are not guessed at: nothing changes.
    m_endState = InstallEndState::kInvalidCommandLine;
    m_log.Write(L"command line not read: " + FormatErrorDetail(options.dwError));
    if (!options.AsksNothing()) AfxMessageBox(FormatErrorDetail(options.dwError), MB_OK | MB_ICONERROR, nullptr);
    return FALSE;
  }
  for (const std::wstring& unused : options.unusedOptions) m_log.Write(L"option ignored: " + unused);
  if (options.bHelp) {
    // The switches, and nothing else: no check, no lock, no change.
    m_endState = InstallEndState::kHelpShown;
    const std::wstring help = LoadResString(IDS_HELP);
    m_log.Write(L"help: " + help);
    if (!options.bQuiet) AfxMessageBox(help, MB_OK | MB_ICONINFORMATION, nullptr);
    return FALSE;
  }
  // A second installer ends here, before it loads anything beyond the kernel.
  if (!m_instanceMutex.Lock(200)) {
    m_log.Write(L"another installer is running");
    return FALSE;
  }
  m_pinnedLibraries = av::PinSystemLibraries();
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&controls);
  CWinApp::InitInstance();
  ::OleInitialize(nullptr);
  {
    CRORadazuDeruvirodDlg dialog(options, m_log.IsOpen() ? &m_log : nullptr);
    dialog.SetSessionEndHandler([this](InstallEndState end) {
      // Windows may end the process once the window has answered, and its
      // exit code would then say nothing of the run: the process ends here.
      m_endState = end;
      ::ExitProcess(static_cast<UINT>(ExitInstance()));
    });
    m_pMainWnd = &dialog;
    if (dialog.DoModal() == -1 && dialog.CreationError() != ERROR_SUCCESS) {
      // Nothing was checked or changed; the log says why nothing ran.
      m_log.Write(L"failed: the installer's window could not be created, " +
                  FormatErrorDetail(dialog.CreationError()));
    }
    // The session's end: a dialog that ended otherwise than through Cancel
    // leaves nothing half-done either.
    m_endState = dialog.Session().End();
    m_pMainWnd = nullptr;
  }
  ::OleUninitialize();
  return FALSE;
}

bool CRORadazuDeruvirodApp::OpenLog(const RunOptions& options) {
  if (options.strLogPath.empty()) return true;
  const DWORD error = m_log.Open(options.strLogPath);
  if (error != ERROR_SUCCESS) {
    // Nothing has changed yet; a run that cannot keep its log does not start.
    m_endState = InstallEndState::kLogFailed;
    if (!options.AsksNothing()) {
      AfxMessageBox(options.strLogPath + L"\n" + FormatErrorDetail(error), MB_OK | MB_ICONERROR, nullptr);
    }
    return false;
  }
  m_log.Write(L"command line: " + std::wstring(::GetCommandLineW()));
  m_log.Write(std::wstring(L"options: ") +
              (options.bQuiet ? L"quiet" : options.bPassive ? L"passive, with a window" : L"with a window") +
              (options.bAskUser == 0 ? L", no questions (/S)" : L""));
  return true;
}

int CRORadazuDeruvirodApp::ExitInstance() {
  m_instanceMutex.Unlock();
  const int code = ExitCodeFor(m_endState);
  m_log.Write(L"exit code " + av::DecimalText(code));
  return code;
}
