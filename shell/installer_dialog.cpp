#include "shell/installer_dialog.h"

#include <algorithm>
#include <cwchar>
#include <iterator>

#include "engine/install_file_table.h"
#include "engine/install_session.h"
#include "framework/application.h"
#include "framework/ui_text.h"
#include "platform/number_text.h"
#include "resources/resource.h"
#include "shell/about_dialog.h"
#include "shell/run_checks.h"
#include "shell/run_person.h"

enum class Visibility { kUnchanged, kShown, kHidden };

// What a status shows: its text (the failure detail below it where asked),
// the progress bar, the Install button, and whether Cancel stays enabled.
struct StatusView {
  UINT nText;
  bool bWithDetail;
  Visibility progress;
  Visibility install;
  bool bCancelEnabled;
};

namespace {

constexpr StatusView kPreparingView = {IDS_PREPARING, false, Visibility::kHidden, Visibility::kHidden, true};
constexpr StatusView kInstallingView = {IDS_INSTALLING, false, Visibility::kUnchanged, Visibility::kUnchanged, true};

// What the window shows of a run that ended, by the view its reason's row
// (install_failure.h) gives.
struct EndViewRow {
  RunEndView view;
  StatusView shown;
};

constexpr EndViewRow kEndViews[] = {
    {RunEndView::kCompleted, {IDS_COMPLETED, false, Visibility::kHidden, Visibility::kUnchanged, false}},
    {RunEndView::kStopped, {IDS_CANCELLED, false, Visibility::kHidden, Visibility::kShown, true}},
    {RunEndView::kFailed, {IDS_FAILED, true, Visibility::kHidden, Visibility::kShown, true}},
};

const StatusView& EndViewOf(RunEndView view) {
  for (const EndViewRow& row : kEndViews) {
    if (row.view == view) return row.shown;
  }
  return kEndViews[std::size(kEndViews) - 1].shown;
}

}  // namespace

CRORadazuDeruvirodDlg::CRORadazuDeruvirodDlg(const RunOptions& options, InstallLog* log, InstallSession& session,
                                             const InstallPerson& person, HWND parent)
    : CDialog(IDD_ENGINE_INSTALLER, parent),
      m_options(options),
      m_pLog(log),
      m_session(session),
      m_person(person),
      m_sessionEnd(session, log) {
  m_hIcon = ::LoadIconW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(IDI_INSTALLER));
}

int CRORadazuDeruvirodDlg::OnCreate(LPCREATESTRUCTW) {
  return CheckBeforeRun(m_session, m_options, m_person.Answers(), m_pLog, m_hWnd) ? 0 : -1;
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
  const bool started = m_session.StartRun();
  m_sessionEnd.Update(m_hWnd);
  // A worker that cannot be made ends the run at once, shown and ended as
  // any failure (a window offers Install again).
  if (!started) {
    OnRunEnded();
    return;
  }
  ApplyStatusView(kPreparingView);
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

void CRORadazuDeruvirodDlg::ApplyStatusView(const StatusView& view) {
  // The buttons first: once the text shows, the window offers what it says.
  if (view.progress != Visibility::kUnchanged) ShowControl(IDC_PROGRESS, view.progress == Visibility::kShown);
  if (view.install != Visibility::kUnchanged) ShowControl(IDC_INSTALL, view.install == Visibility::kShown);
  if (!view.bCancelEnabled) ::EnableWindow(GetDlgItem(IDCANCEL), FALSE);
  std::wstring text = LoadResString(view.nText);
  if (view.bWithDetail) text += L"\n" + m_session.FailureDetail();
  ::SetDlgItemTextW(m_hWnd, IDC_MESSAGE, text.c_str());
}

void CRORadazuDeruvirodDlg::OnRunProgress(RunProgress progress) {
  if (progress == RunProgress::kInstalling) {
    ApplyStatusView(kInstallingView);
  } else if (progress == RunProgress::kEnded) {
    OnRunEnded();
  }
}

void CRORadazuDeruvirodDlg::OnRunEnded() {
  // The session decides how the run ended before the window shows it.
  const RunEnd& end = m_session.EndRun();
  m_sessionEnd.Update(m_hWnd);
  ApplyStatusView(EndViewOf(end.view));
  // Someone who answers may start the run again.
  if (end.bStaysOpen && m_person.Answers()) return;
  if (end.bStaysOpen) {
    // Nobody answers, but someone watches: the reason stays up a moment,
    // then the run ends by itself.
    ShowControl(IDC_INSTALL, false);
    ::SetTimer(m_hWnd, PASSIVE_END_TIMER, PASSIVE_FAILURE_SHOWN_MS, nullptr);
    return;
  }
  m_session.FinishRuns();
  OnBnClickedCancel();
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
  m_sessionEnd.Update(m_hWnd);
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
    case WM_SYSCOMMAND:
      if ((wparam & 0xFFF0) != IDM_ABOUTBOX) return false;
      OnSysCommand(wparam, lparam);
      return true;
    case WM_PAINT:
      return OnPaint();
    case WM_QUERYDRAGICON:
      *result = reinterpret_cast<LRESULT>(m_hIcon);
      return true;
    case WM_INSTALL_PROGRESS:
      OnRunProgress(static_cast<RunProgress>(wparam));
      return true;
    case WM_QUERYENDSESSION:
      *result = m_sessionEnd.OnQueryEndSession(m_hWnd);
      return true;
    case WM_ENDSESSION:
      if (m_sessionEnd.OnEndSession(wparam != FALSE)) EndDialog(IDCANCEL);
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
