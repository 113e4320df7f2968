#include "shell/installer_app.h"

#include <commctrl.h>
#include <ole2.h>

#include "framework/ui_text.h"
#include "platform/error_text.h"
#include "platform/number_text.h"
#include "platform/system_folders.h"
#include "shell/exit_codes.h"
#include "shell/log_place.h"
#include "shell/run_options.h"
#include "shell/run_person.h"
#include "shell/installer_dialog.h"
#include "shell/quiet_run_window.h"
#include "resources/resource.h"

namespace {

// What the session of this process's runs is given: the payloads, the texts
// it needs from the string table, the command line's shortcut options and
// the log.
InstallSessionSettings MakeSessionSettings(const RunOptions& options, InstallLog* log) {
  InstallSessionSettings settings;
  settings.hPayloadModule = AfxGetInstanceHandle();
  settings.uninstallTexts = {LoadResString(IDS_DISPLAY_NAME), LoadResString(IDS_PUBLISHER),
                             LoadResString(IDS_HELP_LINK), LoadResString(IDS_HELP_TELEPHONE)};
  settings.strFilesInUseQuestion = LoadResString(IDS_FILES_IN_USE);
  settings.shortcuts = options.shortcuts;
  settings.log = [log](const std::wstring& text) {
    if (log != nullptr) log->Write(text);
  };
  return settings;
}

}  // namespace

CRORadazuDeruvirodApp::CRORadazuDeruvirodApp()
    : m_instanceMutex(TRUE, INSTANCE_MUTEX_NAME),
      m_globalInstanceMutex(TRUE, GLOBAL_INSTANCE_MUTEX_NAME),
      m_endState(InstallEndState::kAlreadyRunning) {}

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
  // The older options pair keys and values blindly: a key read as a value is
  // no option, which is why "-US" after "/S" refreshes nothing.
  for (const auto& [key, value] : options.keysTakenAsValues) {
    m_log.Write(L"option " + value + L" read as the value of " + key + L", not as an option");
  }
  if (options.bHelp) {
    // The switches, and nothing else: no check, no lock, no change.
    m_endState = InstallEndState::kHelpShown;
    const std::wstring help = LoadResString(IDS_HELP);
    m_log.Write(L"help: " + help);
    if (options.bPassive) {
      AfxMessageBoxShownFor(help, MB_OK | MB_ICONINFORMATION, PASSIVE_FAILURE_SHOWN_MS);
    } else if (!options.bQuiet) {
      AfxMessageBox(help, MB_OK | MB_ICONINFORMATION, nullptr);
    }
    return FALSE;
  }
  // A second installer ends here, before it loads anything beyond the kernel
  // (and, with a log, what judging the log's place needed): one of this
  // session or, through the global name, of any other session. A global name
  // that cannot be opened (made by another user's installer with access for
  // it alone) counts as held.
  if (!m_instanceMutex.Lock(200) || !m_globalInstanceMutex.Lock(200)) {
    m_log.Write(L"another installer is running");
    return FALSE;
  }
  if (m_pinnedLibraries.empty()) m_pinnedLibraries = av::PinSystemLibraries();
  CWinApp::InitInstance();
  ::OleInitialize(nullptr);
  if (options.bQuiet) {
    RunQuiet(options);
  } else {
    RunWithWindow(options);
  }
  // The run is over: the session, then the person it spoke to, go before COM.
  m_session.reset();
  m_person.reset();
  ::OleUninitialize();
  return FALSE;
}

void CRORadazuDeruvirodApp::RunWithWindow(const RunOptions& options) {
  std::unique_ptr<WindowPerson> person =
      options.bPassive ? std::make_unique<UnattendedPerson>() : std::make_unique<WindowPerson>();
  WindowPerson& at_window = *person;
  m_person = std::move(person);
  m_session = std::make_unique<InstallSession>(MakeSessionSettings(options, LogOrNull()), m_person.get());
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&controls);
  CRORadazuDeruvirodDlg dialog(options, LogOrNull(), *m_session, *m_person);
  dialog.SessionEnd().SetHandler([this](InstallEndState end) { EndWithSession(end); });
  at_window.SetDialog(&dialog);
  m_pMainWnd = &dialog;
  if (dialog.DoModal() == -1 && dialog.CreationError() != ERROR_SUCCESS) LogNoWindow(dialog.CreationError());
  // The session's end: a dialog that ended otherwise than through Cancel
  // leaves nothing half-done either.
  m_endState = m_session->End();
  m_pMainWnd = nullptr;
  at_window.SetDialog(nullptr);
}

void CRORadazuDeruvirodApp::RunQuiet(const RunOptions& options) {
  auto person = std::make_unique<QuietPerson>();
  QuietPerson& quiet = *person;
  m_person = std::move(person);
  m_session = std::make_unique<InstallSession>(MakeSessionSettings(options, LogOrNull()), m_person.get());
  QuietRunWindow window(*m_session, quiet, LogOrNull());
  window.SessionEnd().SetHandler([this](InstallEndState end) { EndWithSession(end); });
  const DWORD error = window.Run(options);
  if (error != ERROR_SUCCESS) LogNoWindow(error);
  m_endState = m_session->End();
}

void CRORadazuDeruvirodApp::LogNoWindow(DWORD error) {
  // Nothing was checked or changed; the log says why nothing ran.
  m_log.Write(L"failed: the installer's window could not be created, " + FormatErrorDetail(error));
}

void CRORadazuDeruvirodApp::EndWithSession(InstallEndState end) {
  // Windows may end the process once the window has answered, and its
  // exit code would then say nothing of the run: the process ends here.
  m_endState = end;
  ::ExitProcess(static_cast<UINT>(ExitInstance()));
}

bool CRORadazuDeruvirodApp::OpenLog(const RunOptions& options) {
  if (options.strLogPath.empty()) return true;
  // Finding the Program Files folder loads shell libraries: the system's
  // copies are pinned first.
  m_pinnedLibraries = av::PinSystemLibraries();
  // A log must not land on what the run changes: it would be appended to an
  // installed file, or an installed file would be put over it.
  const RunPlaces places = FindRunPlaces(GetProgramFilesFolder(nullptr));
  const DWORD error = m_log.Open(options.strLogPath,
                                 [&places](const std::wstring& folder, const std::wstring& name) {
                                   return CheckLogPlace(places, folder, name);
                                 });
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
              (options.bAskUser == 0 ? L", no questions (/S)" : L"") +
              (options.shortcuts.bRefresh ? L", shortcuts refreshed when completed (-US true)" : L""));
  return true;
}

int CRORadazuDeruvirodApp::ExitInstance() {
  // A mutex this instance never obtained refuses the release, harmlessly.
  m_globalInstanceMutex.Unlock();
  m_instanceMutex.Unlock();
  const int code = ExitCodeFor(m_endState);
  m_log.Write(L"exit code " + av::DecimalText(code));
  return code;
}
