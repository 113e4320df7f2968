#include "framework/dialog.h"

#include "framework/application.h"

namespace {
// The dialog being created on this thread; read by the creation hook, which
// has no other way to find it before the window exists.
thread_local CDialog* t_creating = nullptr;
constexpr wchar_t kDialogProperty[] = L"AvFrameworkDialog";
}  // namespace

CDialog::CDialog(UINT template_id, HWND parent) : m_nTemplateId(template_id), m_hParent(parent) {}

INT_PTR CDialog::DoModal() {
  // The dialog procedure never sees WM_CREATE; a creation hook subclasses the
  // window as it is made, so that OnCreate can refuse it.
  t_creating = this;
  m_hCreationHook = ::SetWindowsHookExW(WH_CBT, CreationHook, nullptr, ::GetCurrentThreadId());
  m_bRefused = false;
  // Whatever failed before is not this window's error.
  ::SetLastError(ERROR_SUCCESS);
  const INT_PTR result = ::DialogBoxParamW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(m_nTemplateId),
                                           m_hParent, DialogProc, reinterpret_cast<LPARAM>(this));
  m_dwCreationError = ERROR_SUCCESS;
  if (result == -1 && !m_bRefused) {
    const DWORD error = ::GetLastError();
    m_dwCreationError = error != ERROR_SUCCESS ? error : ERROR_INVALID_WINDOW_HANDLE;
  }
  if (m_hCreationHook != nullptr) ::UnhookWindowsHookEx(m_hCreationHook);
  m_hCreationHook = nullptr;
  t_creating = nullptr;
  m_hWnd = nullptr;
  return result;
}

void CDialog::EndDialog(INT_PTR result) { ::EndDialog(m_hWnd, result); }

int CDialog::OnCreate(LPCREATESTRUCTW) { return 0; }

BOOL CDialog::OnInitDialog() {
  DoDataExchange();
  return TRUE;
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

bool CDialog::OnMessage(UINT, WPARAM, LPARAM, LRESULT*) { return false; }

LRESULT CALLBACK CDialog::CreationHook(int code, WPARAM wparam, LPARAM lparam) {
  CDialog* dialog = t_creating;
  if (code == HCBT_CREATEWND && dialog != nullptr) {
    HWND window = reinterpret_cast<HWND>(wparam);
    // The first window created is the dialog itself; its controls follow.
    t_creating = nullptr;
    ::UnhookWindowsHookEx(dialog->m_hCreationHook);
    dialog->m_hCreationHook = nullptr;
    dialog->m_hWnd = window;
    ::SetPropW(window, kDialogProperty, dialog);
    dialog->m_pfnDialogClassProc = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CreationProc)));
    return 0;
  }
  return ::CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK CDialog::CreationProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* dialog = static_cast<CDialog*>(::GetPropW(window, kDialogProperty));
  if (dialog == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
  const WNDPROC original = dialog->m_pfnDialogClassProc;
  if (message == WM_CREATE) {
    const LRESULT base = ::CallWindowProcW(original, window, message, wparam, lparam);
    if (base == -1) return -1;
    const int created = dialog->OnCreate(reinterpret_cast<LPCREATESTRUCTW>(lparam));
    dialog->m_bRefused = created == -1;
    // What OnCreate's own work left behind is not the window's error, should
    // the window fail after it.
    if (created != -1) ::SetLastError(ERROR_SUCCESS);
    return created;
  }
  if ((message == WM_QUERYENDSESSION || message == WM_ENDSESSION) &&
      ::GetWindowLongPtrW(window, DWLP_USER) == 0) {
    // The end of the Windows session can reach the window while it is still
    // being created (a question asked from OnCreate), before the system has
    // attached the dialog procedure: it is handled then too, so that the
    // process does not end with a code the system gives it.
    LRESULT result = 0;
    if (dialog->OnMessage(message, wparam, lparam, &result)) return result;
  }
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    ::RemovePropW(window, kDialogProperty);
  }
  return ::CallWindowProcW(original, window, message, wparam, lparam);
}

INT_PTR CALLBACK CDialog::DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  CDialog* dialog = nullptr;
  if (message == WM_INITDIALOG) {
    dialog = reinterpret_cast<CDialog*>(lparam);
    dialog->m_hWnd = window;
    ::SetWindowLongPtrW(window, DWLP_USER, lparam);
    return dialog->OnInitDialog();
  }
  dialog = reinterpret_cast<CDialog*>(::GetWindowLongPtrW(window, DWLP_USER));
  if (dialog == nullptr) return FALSE;
  LRESULT result = 0;
  if (dialog->OnMessage(message, wparam, lparam, &result)) {
    // A few messages return their value straight from the dialog procedure.
    if (message == WM_QUERYDRAGICON) return static_cast<INT_PTR>(result);
    ::SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL) {
    dialog->OnCancel();
    return TRUE;
  }
  return FALSE;
}
