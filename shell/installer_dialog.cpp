#include "shell/installer_dialog.h"

#include <objbase.h>

#include <algorithm>
#include <cwchar>
#include <iterator>

#include "engine/install_file_table.h"
#include "engine/install_thread.h"
#include "platform/private_folder.h"
#include "engine/interrupted_run_recovery.h"
#include "process/files_in_use.h"
#include "setupinfo/shortcut_refresh.h"
#include "framework/application.h"
#include "framework/ui_text.h"
#include "resources/resource.h"
#include "shell/about_dialog.h"
#include "shell/exit_codes.h"
#include "shell/preinstall_checks.h"
#include "platform/error_text.h"
#include "platform/install_log.h"
#include "platform/file_system.h"
#include "platform/system_folders.h"
#include "platform/thread_run.h"

CRORadazuDeruvirodDlg::CRORadazuDeruvirodDlg(const RunOptions& options, InstallLog* log, HWND parent)
    : CDialog(IDD_ENGINE_INSTALLER, parent), m_options(options), m_pLog(log) {
  m_hIcon = ::LoadIconW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(IDI_INSTALLER));
}

void CRORadazuDeruvirodDlg::Log(const std::wstring& text) {
  if (m_pLog != nullptr) m_pLog->Write(text);
}

int CRORadazuDeruvirodDlg::OnCreate(LPCREATESTRUCTW) {
  PreinstallUi ui(m_hWnd);
  ui.bQuiet = m_options.AsksNothing();
  ui.pLog = m_pLog;
  const int administrator = CheckAdministrator();
  Log(administrator == 1 ? L"administrator: yes" : L"administrator: no");
  if (administrator != 1) {
    ShowPreinstallMessage(LoadResString(IDS_NEED_ADMIN), MB_OK | MB_ICONINFORMATION, ui);
    m_endState = InstallEndState::kNotAdministrator;
    return -1;
  }
  // Private folders of runs that were ended midway go at every start, also
  // one that refuses below.
  RemoveStalePayloadFolders(GetTempFolder());
  m_strProgramFiles = GetProgramFilesFolder(m_hWnd);
  // A run that was ended before it completed is put back first, so that the
  // checks below see the installation as it was before that run.
  std::wstring not_restored;
  const DWORD recovered = RecoverInterruptedRun(GetInstallDirectory(m_strProgramFiles),
                                                [this](const std::wstring& text) { Log(text); }, &not_restored);
  if (recovered != ERROR_SUCCESS) {
    ShowPreinstallMessage(RollbackFailureText(recovered, not_restored), MB_OK | MB_ICONERROR, ui);
    m_endState = InstallEndState::kFailed;
    return -1;
  }
  // ApplyCommandLineOptions: quiet and passive runs ask nothing and go
  // ahead, as "/S".
  m_bAskUser = m_options.AsksNothing() ? 0 : m_options.bAskUser;
  if (CheckInstalledVersion(ui, m_bAskUser, &m_endState) != 1) return -1;
  const DiskSpaceResult space = CheckDiskSpace(ui, m_strProgramFiles);
  if (space.nResult != 1) {
    m_endState = space.bDetermined ? InstallEndState::kNotEnoughSpace : InstallEndState::kSpaceUnknown;
    return -1;
  }
  return 0;
}

void CRORadazuDeruvirodDlg::DoDataExchange() { m_progress.Attach(GetDlgItem(IDC_PROGRESS)); }

BOOL CRORadazuDeruvirodDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // From here on, closing the window before the end is a cancel.
  m_endState = InstallEndState::kCancelled;
  m_link.hWnd = m_hWnd;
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
  if (m_pInstallThread == nullptr) StartInstallThread();
  return TRUE;
}

void CRORadazuDeruvirodDlg::StartInstallThread() {
  auto* worker = AfxBeginThread<CAVEngineInstallThread>(THREAD_PRIORITY_NORMAL, CREATE_SUSPENDED);
  if (worker == nullptr) {
    // A run that failed before its first step: shown and ended as any
    // failure (a quiet run ends with it; a window offers Install again).
    DWORD error = ::GetLastError();
    if (error == ERROR_SUCCESS) error = ERROR_NOT_ENOUGH_MEMORY;
    m_link.m_failure = InstallFailure::SystemError(error);
    m_link.m_strErrorDetail = FormatFailureDetail(m_link.m_failure);
    Log(L"failed: the install worker could not be started, " + m_link.m_strErrorDetail);
    ::SendMessageW(m_hWnd, WM_INSTALL_STATUS, INSTALL_STATUS_FAILED, 0);
    return;
  }
  // An earlier worker has reported its end; its clean-up is finished first.
  WaitForWorkerEnd(WORKER_END_WAIT_MS);
  m_hWorkerThread = worker->DuplicateThreadHandle();
  m_pInstallThread = worker;
  InstallRequest request = MakeInstallRequest();
  m_pRunControl = request.pRunControl;
  worker->SetRequest(std::move(request));
  worker->ResumeThread();
  // From here on the worker may end and delete itself at any time.
  ::SendMessageW(m_hWnd, WM_INSTALL_STATUS, INSTALL_STATUS_PREPARING, 0);
}

InstallRequest CRORadazuDeruvirodDlg::MakeInstallRequest() {
  InstallRequest request;
  request.pOwnerDlg = &m_link;
  request.closeProcessesUsingTargets = [owner = m_hWnd, quiet = m_options.AsksNothing(), log = m_pLog]() {
    TargetFileMap targets;
    for (const InstallFileEntry& row : GetInstallFileTable()) targets[row.pszFileName] = row.pszSubPath;
    return CloseProcessesUsingTargets(targets, LoadResString(IDS_FILES_IN_USE),
                                      [owner, quiet, log](const std::wstring& question) {
                                        if (log != nullptr) log->Write(L"files in use: " + question);
                                        // Nobody to ask: no process is ended unasked.
                                        const int answer = quiet ? IDNO
                                            : AfxMessageBox(question, MB_YESNO | MB_ICONINFORMATION, owner);
                                        if (log != nullptr) {
                                          log->Write(answer == IDNO ? L"files in use: the processes are left running"
                                                                    : L"files in use: ending the processes");
                                        }
                                        return answer;
                                      });
  };
  InstallPipelineContext& pipeline = request.pipeline;
  pipeline.strProgramFiles = m_strProgramFiles;
  pipeline.hPayloadModule = AfxGetInstanceHandle();
  pipeline.showFileProgress = [this](int i) { ShowFileProgress(i); };
  pipeline.uninstallTexts = {LoadResString(IDS_DISPLAY_NAME), LoadResString(IDS_PUBLISHER),
                             LoadResString(IDS_HELP_LINK), LoadResString(IDS_HELP_TELEPHONE)};
  // A person follows the progress with a window; a quiet run needs no pacing.
  pipeline.dwRowPauseMs = m_options.bQuiet ? 0 : 100;
  pipeline.log = [log = m_pLog](const std::wstring& text) {
    if (log != nullptr) log->Write(text);
  };
  pipeline.pJournal = &m_journal;
  return request;
}

void CRORadazuDeruvirodDlg::WaitForWorkerEnd(DWORD ms) {
  if (m_hWorkerThread) ::WaitForSingleObject(m_hWorkerThread.Get(), ms);
  m_hWorkerThread.Reset();
}

void CRORadazuDeruvirodDlg::ShowFileProgress(int i) {
  // Runs on the worker's thread: every call below is a message to this
  // window's thread, which never waits for the worker.
  HWND message = GetDlgItem(IDC_MESSAGE);
  HWND progress = GetDlgItem(IDC_PROGRESS);
  if (::IsWindowVisible(message) != TRUE) ::ShowWindow(message, SW_SHOW);
  if (::IsWindowVisible(progress) != TRUE) ::ShowWindow(progress, SW_SHOW);
  wchar_t text[MAX_PATH + 32];
  std::swprintf(text, MAX_PATH + 32, L"%ls ( %d/%d )", GetInstallFileTable()[i].pszFileName, i + 1,
                INSTALL_FILE_COUNT);
  ::SetWindowTextW(message, text);
  m_progress.SetRange32(0, INSTALL_FILE_COUNT);
  m_progress.SetStep(1);
  m_progress.SetPos(i + 1);
}

void CRORadazuDeruvirodDlg::ShowControl(int id, bool shown) {
  ::ShowWindow(GetDlgItem(id), shown ? SW_SHOW : SW_HIDE);
}

void CRORadazuDeruvirodDlg::ForgetWorker() {
  m_pInstallThread = nullptr;
  m_pRunControl.reset();
}

enum class Visibility { kUnchanged, kShown, kHidden };

// What each status shows: its text (the failure detail below it where
// asked), the progress bar, the Install button, and whether Cancel stays
// enabled. A status that ends a run also ends the dialog's knowledge of the
// worker.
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

// What the dialog does once a run has ended.
enum class AfterRun {
  kRefreshAndClose,  // after 500 ms, the shortcut refresh, then the dialog ends
  kClose,            // after 500 ms the dialog ends
  kStayOpen,         // Install is offered again; a quiet run ends all the same
};

// How each reason a run ended ends the dialog's run.
struct RunEnd {
  FailureReason reason;
  InstallEndState endState;       // with a window
  InstallEndState quietEndState;  // in quiet mode, where nobody was asked
  AfterRun after;
};

constexpr RunEnd kRunEnds[] = {
    {FailureReason::kNone, InstallEndState::kCompleted, InstallEndState::kCompleted, AfterRun::kRefreshAndClose},
    {FailureReason::kProcessesKept, InstallEndState::kProcessesKept, InstallEndState::kFilesInUse, AfterRun::kClose},
    {FailureReason::kCancelled, InstallEndState::kCancelled, InstallEndState::kCancelled, AfterRun::kStayOpen},
    {FailureReason::kRuntimeMissing, InstallEndState::kRuntimeMissing, InstallEndState::kRuntimeMissing,
     AfterRun::kStayOpen},
    {FailureReason::kDigestMismatch, InstallEndState::kFailed, InstallEndState::kFailed, AfterRun::kStayOpen},
    {FailureReason::kSystemError, InstallEndState::kFailed, InstallEndState::kFailed, AfterRun::kStayOpen},
};

const RunEnd& FindRunEnd(FailureReason reason) {
  for (const RunEnd& end : kRunEnds) {
    if (end.reason == reason) return end;
  }
  return kRunEnds[std::size(kRunEnds) - 1];
}

}  // namespace

void CRORadazuDeruvirodDlg::ApplyStatusView(const StatusView& view) {
  // The buttons first: once the text shows, the window offers what it says.
  if (view.progress != Visibility::kUnchanged) ShowControl(IDC_PROGRESS, view.progress == Visibility::kShown);
  if (view.install != Visibility::kUnchanged) ShowControl(IDC_INSTALL, view.install == Visibility::kShown);
  if (!view.bCancelEnabled) ::EnableWindow(GetDlgItem(IDCANCEL), FALSE);
  std::wstring text = LoadResString(view.nText);
  if (view.bWithDetail) text += L"\n" + m_link.m_strErrorDetail;
  ::SetDlgItemTextW(m_hWnd, IDC_MESSAGE, text.c_str());
  if (view.bEndsRun) ForgetWorker();
}

LRESULT CRORadazuDeruvirodDlg::OnInstallStatus(WPARAM wparam, LPARAM) {
  const int status = static_cast<int>(wparam);
  m_link.m_nInstallStatus = status;
  const auto view = std::find_if(std::begin(kStatusViews), std::end(kStatusViews),
                                 [status](const StatusView& row) { return row.nStatus == status; });
  if (view == std::end(kStatusViews)) return 0;
  ApplyStatusView(*view);
  if (!view->bEndsRun) return 0;
  // The worker wrote what ended the run before it posted this status.
  const InstallFailure& failure = m_link.m_failure;
  const RunEnd& end = FindRunEnd(failure.reason);
  const bool unattended = m_options.AsksNothing();
  m_endState = unattended ? end.quietEndState : end.endState;
  if (failure.reason == FailureReason::kSystemError) m_endState = FailureEndState(failure.dwError);
  // A quiet or passive run has nobody to press Install: it ends whatever
  // the reason. A passive run shows why for a moment first.
  if (end.after == AfterRun::kStayOpen && !unattended) return 0;
  if (end.after == AfterRun::kStayOpen && m_options.bPassive) {
    ShowControl(IDC_INSTALL, false);
    ::SetTimer(m_hWnd, PASSIVE_END_TIMER, PASSIVE_FAILURE_SHOWN_MS, nullptr);
    return 0;
  }
  if (!m_options.bQuiet) ::Sleep(500);
  if (end.after == AfterRun::kRefreshAndClose) RefreshShortcutsOnOwnThread();
  OnBnClickedCancel();
  return 0;
}

void CRORadazuDeruvirodDlg::RefreshShortcutsOnOwnThread() {
  const auto refresh = [this] {
    // The thread joins COM by itself; the shell links live in its apartment.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The links are saved in a private folder of their own (the payloads' is
    // gone with the worker), made only when the refresh needs it, and moved
    // from there into the user's folders.
    PayloadFolder saved_links;
    const auto make_folder = [&saved_links](std::wstring* path) {
      const DWORD error = saved_links.Create(GetTempFolder());
      if (error == ERROR_SUCCESS) *path = saved_links.Path();
      return error;
    };
    RefreshShortcuts(m_strProgramFiles, m_options.strOptionsLine, make_folder, [this](const std::wstring& text) { Log(text); });
    if (SUCCEEDED(com)) ::CoUninitialize();
  };
  // The refresh runs on the thread started last, and this thread waits for
  // it without pumping messages. The 32-bit installer under qemu's user-mode
  // emulation (Wine on a 64-bit Linux without 32-bit support) shares one
  // descriptor table among all threads: a signal that Wine delivers to a
  // thread reads the thread data of the one started last. Once the worker
  // has ended, the signal that completes the shell's volume query while it
  // writes a link killed this thread. A thread waiting in the system gets no
  // such signal; the new thread reads its own data.
  if (av::RunOnNewThread(refresh) != ERROR_SUCCESS) refresh();
}

void CRORadazuDeruvirodDlg::OnBnClickedInstall() {
  if (m_pInstallThread != nullptr) return;
  StartInstallThread();
}

void CRORadazuDeruvirodDlg::OnBnClickedCancel() {
  if (m_pInstallThread != nullptr) {
    // The flag is shared with the worker, so this is safe even if the
    // worker has just ended.
    if (m_pRunControl) m_pRunControl->m_bCancel = 1;
    return;
  }
  RollBackUnfinishedRun();
  EndDialog(IDCANCEL);
}

std::wstring RollbackFailureText(DWORD error, const std::wstring& file) {
  return LoadResString(IDS_FAILED) + L"\n" + FormatErrorDetail(error, file) + L"\n\n" +
         LoadResString(IDS_ROLLBACK_NEXT_START);
}

void CRORadazuDeruvirodDlg::RollBackUnfinishedRun() {
  if (!m_journal.IsOpen() || m_endState == InstallEndState::kCompleted) return;
  if (m_hWnd != nullptr) {
    ::SetDlgItemTextW(m_hWnd, IDC_MESSAGE, LoadResString(IDS_ROLLING_BACK).c_str());
    ShowControl(IDC_INSTALL, false);
    ::EnableWindow(GetDlgItem(IDCANCEL), FALSE);
    // Painted now: this thread waits for the rollback without handling messages.
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  }
  // The last worker has reported its end; its clean-up is finished first.
  WaitForWorkerEnd(WORKER_END_WAIT_MS);
  Log(L"putting back what this run changed");
  DWORD error = ERROR_SUCCESS;
  std::wstring not_restored;
  const auto roll_back = [this, &error, &not_restored] {
    error = m_journal.Rollback([this](const std::wstring& text) { Log(text); }, &not_restored);
  };
  // On a thread started for it, as the shortcut refresh (see there): the
  // 32-bit installer under qemu's user-mode emulation otherwise dies here
  // once the worker has ended.
  if (av::RunOnNewThread(roll_back) != ERROR_SUCCESS) roll_back();
  if (error == ERROR_SUCCESS) {
    Log(L"the earlier installation is back");
  } else {
    // The journal stays; the next start tries again. The person who closed
    // the window learns it before the process ends.
    Log(L"failed: not everything could be put back, " + FormatErrorDetail(error, not_restored) +
        L"; the next start finishes putting it back");
    m_endState = InstallEndState::kFailed;
    if (!m_options.AsksNothing()) {
      AfxMessageBox(RollbackFailureText(error, not_restored), MB_OK | MB_ICONERROR, m_hWnd);
      return;
    }
    if (m_hWnd != nullptr && m_options.bPassive) {
      // Shown for a moment, asking nothing, as any failure of a passive run.
      ::SetDlgItemTextW(m_hWnd, IDC_MESSAGE, RollbackFailureText(error, not_restored).c_str());
      ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
      ::Sleep(PASSIVE_FAILURE_SHOWN_MS);
      return;
    }
  }
  if (m_hWnd != nullptr && !m_options.bQuiet) ::Sleep(500);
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
      // A quiet run keeps its window hidden, whoever asks to show it.
      if (m_options.bQuiet) reinterpret_cast<WINDOWPOS*>(lparam)->flags &= ~SWP_SHOWWINDOW;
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
