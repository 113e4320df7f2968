// The application object: the one place where the program starts and ends.
#pragma once

#include <windows.h>

#include <string>

class CDialog;

class CWinApp {
 public:
  CWinApp();
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // Runs the application; FALSE skips the message loop (this framework has
  // none of its own) and goes straight to ExitInstance.
  virtual BOOL InitInstance();
  // Its result is the process exit code.
  virtual int ExitInstance();

  // Name for message-box captions: the executable's name without extension.
  const std::wstring& AppName() const { return m_strAppName; }
  HINSTANCE m_hInstance = nullptr;
  CDialog* m_pMainWnd = nullptr;

  // Called once by the entry point before InitInstance.
  void Attach(HINSTANCE instance);

 private:
  std::wstring m_strAppName;
};

// The one application object, or null before it was constructed.
CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();

// Entry point shared by every program built on this framework.
int AfxWinMain(HINSTANCE instance);
