#include "shell/installer_dialog.h"

#include <algorithm>
#include <cwchar>
#include <iterator>

#include "engine/install_file_table.h"
#include "framework/application.h"
#include "framework/ui_text.h"
#include "platform/file_system.h"
#include "platform/install_log.h"
#include "platform/private_folder.h"
#include "platform/system_folders.h"
#include "resources/resource.h"
#include "shell/about_dialog.h"
#include "shell/preinstall_checks.h"
#include "shell/run_person.h"
#include "platform/number_text.h"

namespace {

// What the session of this window's runs is given: the payloads, the texts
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

CRORadazuDeruvirodDlg::CRORadazuDeruvirodDlg(const RunOptions& options, InstallLog* log, HWND parent)
    : CDialog(IDD_ENGINE_INSTALLER, parent),
      m_options(options),
      m_pLog(log),
      m_pPerson(MakeRunPerson(options, this)),
      m_session(MakeSessionSettings(options, log), m_pPerson.get()) {
  m_hIcon = ::LoadIconW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(IDI_INSTALLER));
}

void CRORadazuDeruvirodDlg::Log(const std::wstring& text) {
  if (m_pLog != nullptr) m_pLog->Write(text);
}

int CRORadazuDeruvirodDlg::OnCreate(LPCREATESTRUCTW) {
  PreinstallUi ui(m_hWnd);
  ui.bQuiet = !m_pPerson->Answers();
  ui.pLog = m_pLog;
  const int administrator = CheckAdministrator();
  Log(administrator == 1 ? L"administrator: yes" : L"administrator: no");
  if (administrator != 1) {
    ShowPreinstallMessage(LoadResString(IDS_NEED_ADMIN), MB_OK | MB_ICONINFORMATION, ui);
    m_session.EndBeforeRun(InstallEndState::kNotAdministrator);
    return -1;
  }
  // Private folders of runs that were ended midway go at every start, also
  // one that refuses below.
  RemoveStalePayloadFolders(GetTempFolder());
  const std::wstring program_files = GetProgramFilesFolder(m_hWnd);
  // A run that was ended before it completed is put back first, so that the
  // checks below see the installation as it was before that run.
  std::wstring not_restored;
  const DWORD recovered = m_session.RecoverInterruptedRun(program_files, &not_restored);
  if (recovered != ERROR_SUCCESS) {
    ShowPreinstallMessage(RollbackFailureText(recovered, not_restored), MB_OK | MB_ICONERROR, ui);
    return -1;
  }
  // ApplyCommandLineOptions: a run where nobody answers asks nothing and
  // goes ahead, as "/S".
  m_bAskUser = m_pPerson->Answers() ? m_options.bAskUser : 0;
  InstallEndState refused = InstallEndState::kNotStarted;
  if (CheckInstalledVersion(ui, m_bAskUser, &refused) != 1) {
    m_session.EndBeforeRun(refused);
    return -1;
  }
  const DiskSpaceResult space = CheckDiskSpace(ui, program_files);
  if (space.nResult != 1) {
    m_session.EndBeforeRun(space.bDetermined ? InstallEndState::kNotEnoughSpace : InstallEndState::kSpaceUnknown);
    return -1;
  }
  return 0;
}

void CRORadazuDeruvirodDlg::DoDataExchange() { m_progress.Attach(GetDlgItem(IDC_PROGRESS)); }

BOOL CRORadazuDeruvirodDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  HMENU system_menu = ::GetSystemMenu(m_hWnd, FALSE);
  const std::wstring about = LoadResString(IDS_ABOUTBOX);
  if (system_menu != nullptr && !about.empty()) {
    ::AppendMenuW(system_menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(system_menu, MF_STRING, IDM_ABOUTBOX, about.c_str());
  }
  ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
  ::SetDlgItemTextW(m_hWnd, IDC_INSTALL, LoadResString(IDS_INSTALL_LABEL).c_str());
  ::SetDlgItemTextW(m_hWnd, IDCANCEL, LoadResString(IDS_CANCEL_LABEL).c_str());
  if (!m_session.IsRunning()) StartInstallThread();
  return TRUE;
}

void CRORadazuDeruvirodDlg::StartInstallThread() {
  // A worker that cannot be made ends the run at once, shown and ended as
  // any failure (a quiet run ends with it; a window offers Install again).
  const int status = m_session.StartRun() ? INSTALL_STATUS_PREPARING : INSTALL_STATUS_FAILED;
  UpdateShutdownBlock();
  ::SendMessageW(m_hWnd, WM_INSTALL_STATUS, status, 0);
}

void CRORadazuDeruvirodDlg::UpdateShutdownBlock() {
  if (!m_session.HoldsUnfinishedRun()) {
    m_shutdownBlock.Clear();
  } else if (!m_shutdownBlock.IsSet()) {
    // Set as the run starts, before anyone ends the session: Windows shows
    // it beside the window's title, and a program without a visible window
    // (a quiet run's is hidden) may ask Windows to wait only when it has set
    // a reason beforehand; otherwise Windows ends it.
    m_shutdownBlock.Set(m_hWnd, LoadResString(IDS_INSTALLING));
  }
}

LRESULT CRORadazuDeruvirodDlg::OnQueryEndSession() {
  if (!m_session.HoldsUnfinishedRun()) return TRUE;
  // Ending now would leave the engine's files half replaced: Windows is
  // asked to wait until the run has ended.
  UpdateShutdownBlock();
  Log(L"the Windows session is to end: asked to wait while the run is unfinished");
  return FALSE;
}

void CRORadazuDeruvirodDlg::OnEndSession(bool ending) {
  if (!ending || m_bSessionEnding) return;
  m_bSessionEnding = true;
  // The system may end the process once this returns: what the run left
  // unfinished goes back first, and the process ends with its own code.
  const bool unfinished = m_session.HoldsUnfinishedRun();
  if (!unfinished) Log(L"the Windows session is ending");
  const InstallEndState end = unfinished ? m_session.EndAtSessionEnd() : m_session.EndState();
  m_shutdownBlock.Clear();
  if (m_sessionEnded) m_sessionEnded(end);
  EndDialog(IDCANCEL);
}

void CRORadazuDeruvirodDlg::ShowFileProgress(int i) {
  // Runs on the worker's thread: every call below is a message to this
  // window's thread, which never waits for the worker.
  HWND message = GetDlgItem(IDC_MESSAGE);
  HWND progress = GetDlgItem(IDC_PROGRESS);
  if (::IsWindowVisible(message) != TRUE) ::ShowWindow(message, SW_SHOW);
  if (::IsWindowVisible(progress) != TRUE) ::ShowWindow(progress, SW_SHOW);
  const std::wstring text = std::wstring(GetInstallFileTable()[i].pszFileName) + L" ( " + av::DecimalText(i + 1) +
                           L"/" + av::DecimalText(INSTALL_FILE_COUNT) + L" )";
  ::SetWindowTextW(message, text.c_str());
  m_progress.SetRange32(0, INSTALL_FILE_COUNT);
  m_progress.SetStep(1);
  m_progress.SetPos(i + 1);
}

void CRORadazuDeruvirodDlg::ShowControl(int id, bool shown) {
  ::ShowWindow(GetDlgItem(id), shown ? SW_SHOW : SW_HIDE);
}

enum class Visibility { kUnchanged, kShown, kHidden };

// What each status shows: its text (the failure detail below it where
// asked), the progress bar, the Install button, and whether Cancel stays
// enabled, and whether it is the run's last.
struct StatusView {
  int nStatus;
  UINT nText;
  bool bWithDetail;
  Visibility progress;
  Visibility install;
  bool bCancelEnabled;
  bool bEndsRun;
};

namespace {

constexpr StatusView kStatusViews[] = {
    {INSTALL_STATUS_PREPARING, IDS_PREPARING, false, Visibility::kHidden, Visibility::kHidden, true, false},
    {INSTALL_STATUS_INSTALLING, IDS_INSTALLING, false, Visibility::kUnchanged, Visibility::kUnchanged, true, false},
    {INSTALL_STATUS_COMPLETED, IDS_COMPLETED, false, Visibility::kHidden, Visibility::kUnchanged, false, true},
    {INSTALL_STATUS_CANCELLED, IDS_CANCELLED, false, Visibility::kHidden, Visibility::kShown, true, true},
    {INSTALL_STATUS_FAILED, IDS_FAILED, true, Visibility::kHidden, Visibility::kShown, true, true},
};

}  // namespace

void CRORadazuDeruvirodDlg::ApplyStatusView(const StatusView& view) {
  // The buttons first: once the text shows, the window offers what it says.
  if (view.progress != Visibility::kUnchanged) ShowControl(IDC_PROGRESS, view.progress == Visibility::kShown);
  if (view.install != Visibility::kUnchanged) ShowControl(IDC_INSTALL, view.install == Visibility::kShown);
  if (!view.bCancelEnabled) ::EnableWindow(GetDlgItem(IDCANCEL), FALSE);
  std::wstring text = LoadResString(view.nText);
  if (view.bWithDetail) text += L"\n" + m_session.FailureDetail();
  ::SetDlgItemTextW(m_hWnd, IDC_MESSAGE, text.c_str());
}

LRESULT CRORadazuDeruvirodDlg::OnInstallStatus(WPARAM wparam, LPARAM) {
  const int status = static_cast<int>(wparam);
  m_nInstallStatus = status;
  const auto view = std::find_if(std::begin(kStatusViews), std::end(kStatusViews),
                                 [status](const StatusView& row) { return row.nStatus == status; });
  if (view == std::end(kStatusViews)) return 0;
  // The session decides how the run ended before the window shows it.
  if (view->bEndsRun) {
    m_session.EndRun();
    UpdateShutdownBlock();
  }
  ApplyStatusView(*view);
  if (!view->bEndsRun) return 0;
  switch (m_session.FollowRunEnd()) {
    case AfterRun::kOfferInstall:
      return 0;
    case AfterRun::kShowWhyThenEnd:
      ShowControl(IDC_INSTALL, false);
      ::SetTimer(m_hWnd, PASSIVE_END_TIMER, PASSIVE_FAILURE_SHOWN_MS, nullptr);
      return 0;
    case AfterRun::kEnd:
      OnBnClickedCancel();
      return 0;
  }
  return 0;
}

void CRORadazuDeruvirodDlg::OnBnClickedInstall() {
  if (m_session.IsRunning()) return;
  StartInstallThread();
}

void CRORadazuDeruvirodDlg::OnBnClickedCancel() {
  if (m_session.IsRunning()) {
    m_session.Cancel();
    return;
  }
  // What the runs changed goes back while this window shows it.
  m_session.End();
  UpdateShutdownBlock();
  EndDialog(IDCANCEL);
}

void CRORadazuDeruvirodDlg::ShowRollingBack() {
  ::SetDlgItemTextW(m_hWnd, IDC_MESSAGE, LoadResString(IDS_ROLLING_BACK).c_str());
  ShowControl(IDC_INSTALL, false);
  ::EnableWindow(GetDlgItem(IDCANCEL), FALSE);
  // Painted now: this thread waits for the rollback without handling messages.
  ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void CRORadazuDeruvirodDlg::ShowText(const std::wstring& text) {
  ::SetDlgItemTextW(m_hWnd, IDC_MESSAGE, text.c_str());
  ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void CRORadazuDeruvirodDlg::OnSysCommand(WPARAM command, LPARAM) {
  if ((command & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about(m_hWnd);
    about.DoModal();
  }
}

void CRORadazuDeruvirodDlg::OnLButtonDown(LPARAM point) {
  // A press anywhere on the background drags the window like its caption.
  ::PostMessageW(m_hWnd, WM_NCLBUTTONDOWN, HTCAPTION, point);
}

bool CRORadazuDeruvirodDlg::OnPaint() {
  if (!::IsIconic(m_hWnd)) return false;
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(m_hWnd, &paint);
  ::SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  const int x = (client.right - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.bottom - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
  ::DrawIcon(dc, x, y, m_hIcon);
  ::EndPaint(m_hWnd, &paint);
  return true;
}

bool CRORadazuDeruvirodDlg::OnMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  switch (message) {
    case WM_WINDOWPOSCHANGING:
      // A window that nobody watches stays hidden, whoever asks to show it.
      if (!m_pPerson->Watches()) reinterpret_cast<WINDOWPOS*>(lparam)->flags &= ~SWP_SHOWWINDOW;
      return false;
    case WM_SYSCOMMAND:
      if ((wparam & 0xFFF0) != IDM_ABOUTBOX) return false;
      OnSysCommand(wparam, lparam);
      return true;
    case WM_PAINT:
      return OnPaint();
    case WM_QUERYDRAGICON:
      *result = reinterpret_cast<LRESULT>(m_hIcon);
      return true;
    case WM_INSTALL_STATUS:
      *result = OnInstallStatus(wparam, lparam);
      return true;
    case WM_QUERYENDSESSION:
      *result = OnQueryEndSession();
      return true;
    case WM_ENDSESSION:
      OnEndSession(wparam != FALSE);
      return true;
    case WM_TIMER:
      if (wparam != PASSIVE_END_TIMER) return false;
      ::KillTimer(m_hWnd, PASSIVE_END_TIMER);
      OnBnClickedCancel();
      return true;
    case WM_COMMAND:
      if (LOWORD(wparam) == IDC_INSTALL) {
        OnBnClickedInstall();
        return true;
      }
      if (LOWORD(wparam) == IDCANCEL) {
        OnBnClickedCancel();
        return true;
      }
      return false;
    case WM_LBUTTONDOWN:
      OnLButtonDown(lparam);
      return false;
    default:
      return false;
  }
}
