#include "shell/quiet_run_window.h"

#include "engine/install_session.h"
#include "framework/application.h"
#include "framework/ui_text.h"
#include "resources/resource.h"
#include "shell/run_checks.h"
#include "shell/run_person.h"

namespace {
constexpr wchar_t kClassName[] = L"AvQuietRun";
}  // namespace

QuietRunWindow::QuietRunWindow(InstallSession& session, QuietPerson& person, InstallLog* log)
    : session_(session), person_(person), log_(log), session_end_(session, log) {}

QuietRunWindow::~QuietRunWindow() {
  if (window_ != nullptr) ::DestroyWindow(window_);
  person_.SetWindow(nullptr);
}

DWORD QuietRunWindow::Run(const RunOptions& options) {
  const HINSTANCE instance = AfxGetInstanceHandle();
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.lpszClassName = kClassName;
  // Registered once per process; a second registration fails harmlessly.
  ::RegisterClassExW(&window_class);
  ::SetLastError(ERROR_SUCCESS);
  // A normal top-level window, never shown: a message-only window would not
  // hear of the session's end.
  window_ = ::CreateWindowExW(0, kClassName, LoadResString(IDS_DISPLAY_NAME).c_str(), WS_POPUP, 0, 0, 0, 0,
                              nullptr, nullptr, instance, this);
  if (window_ == nullptr) {
    const DWORD error = ::GetLastError();
    return error != ERROR_SUCCESS ? error : ERROR_INVALID_WINDOW_HANDLE;
  }
  person_.SetWindow(window_);
  if (CheckBeforeRun(session_, options, false, log_, window_)) {
    const bool started = session_.StartRun();
    session_end_.Update(window_);
    // A worker that cannot be made ends the run at once, as any failure.
    if (!started) OnRunEnded();
  } else {
    ::DestroyWindow(window_);
  }
  MSG message;
  while (window_ != nullptr && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return ERROR_SUCCESS;
}

void QuietRunWindow::OnRunEnded() {
  session_.EndRun();
  session_end_.Update(window_);
  // Nobody answers: the run's end ends the process's runs (with the
  // shortcut refresh after a completed run).
  session_.FinishRuns();
  session_.End();
  session_end_.Update(window_);
  ::DestroyWindow(window_);
}

LRESULT CALLBACK QuietRunWindow::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* creating = static_cast<QuietRunWindow*>(create->lpCreateParams);
    creating->window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creating));
  }
  auto* self = reinterpret_cast<QuietRunWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr || self->window_ != window) return ::DefWindowProcW(window, message, wparam, lparam);
  return self->OnMessage(message, wparam, lparam);
}

LRESULT QuietRunWindow::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INSTALL_PROGRESS:
      if (static_cast<RunProgress>(wparam) == RunProgress::kEnded) OnRunEnded();
      return 0;
    case WM_QUERYENDSESSION:
      return session_end_.OnQueryEndSession(window_);
    case WM_ENDSESSION:
      if (session_end_.OnEndSession(wparam != FALSE)) ::DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      window_ = nullptr;
      person_.SetWindow(nullptr);
      return 0;
    default:
      return ::DefWindowProcW(window_, message, wparam, lparam);
  }
}
