#include "framework/application.h"

namespace {
CWinApp* g_application = nullptr;  // the one application object
}  // namespace

CWinApp::CWinApp() { g_application = this; }

CWinApp::~CWinApp() {
  if (g_application == this) g_application = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

void CWinApp::Attach(HINSTANCE instance) {
  m_hInstance = instance;
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(instance, path, MAX_PATH);
  std::wstring name(path, length < MAX_PATH ? length : 0);
  name = name.substr(name.find_last_of(L"\\/") + 1);
  m_strAppName = name.substr(0, name.find_last_of(L'.'));
}

CWinApp* AfxGetApp() { return g_application; }

HINSTANCE AfxGetInstanceHandle() {
  return g_application != nullptr ? g_application->m_hInstance : ::GetModuleHandleW(nullptr);
}

int AfxWinMain(HINSTANCE instance) {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return 1;
  app->Attach(instance);
  app->InitInstance();
  return app->ExitInstance();
}
