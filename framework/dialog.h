// A modal dialog made from a dialog template, with overridable handlers.
#pragma once

#include <windows.h>

class CDialog {
 public:
  CDialog(UINT template_id, HWND parent);
  virtual ~CDialog() = default;
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;

  // Creates the window from the template and runs it until EndDialog. -1 when
  // the window could not be created (OnCreate refused it, or the system
  // could not make it: then CreationError says why).
  INT_PTR DoModal();
  // The system's error when the last DoModal could not create or run the
  // window for another reason than OnCreate's refusal (no display to show it
  // on, say); ERROR_SUCCESS otherwise.
  DWORD CreationError() const { return m_dwCreationError; }
  void EndDialog(INT_PTR result);

  HWND GetSafeHwnd() const { return m_hWnd; }
  HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }

 protected:
  // WM_CREATE, before the controls exist: -1 refuses the window.
  virtual int OnCreate(LPCREATESTRUCTW create);
  // Runs DoDataExchange; TRUE lets the system set the focus.
  virtual BOOL OnInitDialog();
  // Binds members to controls.
  virtual void DoDataExchange() {}
  // IDCANCEL (Esc, close box, Cancel button) when not handled in OnCommand.
  virtual void OnCancel();
  // Every message from WM_INITDIALOG on, and the session's end
  // (WM_QUERYENDSESSION, WM_ENDSESSION) from OnCreate on; return true when
  // handled, with the result in *result.
  virtual bool OnMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);

  HWND m_hWnd = nullptr;

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK CreationProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK CreationHook(int code, WPARAM wparam, LPARAM lparam);

  UINT m_nTemplateId;
  HWND m_hParent;
  WNDPROC m_pfnDialogClassProc = nullptr;
  HHOOK m_hCreationHook = nullptr;
  bool m_bRefused = false;  // OnCreate refused the window
  DWORD m_dwCreationError = ERROR_SUCCESS;
};
