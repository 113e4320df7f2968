// A small window for the harness to drive: a status text, a button that asks
// a Yes/No question, a button that is enabled only after the answer and one
// that appears only after Yes. Finish ends with 0 after Yes and 1602 after No;
// the close box ends with 1602.
#include <windows.h>

#include <string>

namespace {

constexpr int kStatusId = 100;
constexpr int kAskId = 101;
constexpr int kFinishId = 102;
constexpr int kExtraId = 103;
constexpr UINT_PTR kAnswerTimer = 1;
constexpr int kCancelledCode = 1602;

bool g_said_yes = false;
int g_exit_code = kCancelledCode;

void Ask(HWND window) {
  const std::wstring question =
      L"Proceed with the test?\n\n\t* selftest ( PID: " + std::to_wstring(::GetCurrentProcessId()) + L" )\n";
  g_said_yes = ::MessageBoxW(window, question.c_str(), L"Selftest Question", MB_YESNO | MB_ICONINFORMATION) == IDYES;
  // The outcome shows a little later, so that only a waiting step sees it.
  ::SetTimer(window, kAnswerTimer, 300, nullptr);
}

void ShowAnswer(HWND window) {
  ::KillTimer(window, kAnswerTimer);
  ::SetDlgItemTextW(window, kStatusId, g_said_yes ? L"Answer: yes (はい)" : L"Answer: no");
  ::EnableWindow(::GetDlgItem(window, kFinishId), TRUE);
  if (g_said_yes) ::ShowWindow(::GetDlgItem(window, kExtraId), SW_SHOW);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wparam) == kAskId) Ask(window);
      if (LOWORD(wparam) == kFinishId) {
        g_exit_code = g_said_yes ? 0 : kCancelledCode;
        ::DestroyWindow(window);
      }
      return 0;
    case WM_TIMER:
      ShowAnswer(window);
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(g_exit_code);
      return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

void AddControl(HWND parent, const wchar_t* kind, const wchar_t* text, int id, DWORD style, int x, int y, int width) {
  ::CreateWindowExW(0, kind, text, WS_CHILD | style, x, y, width, 24, parent,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = L"AvHarnessSelftest";
  ::RegisterClassW(&window_class);
  const HWND window = ::CreateWindowExW(0, L"AvHarnessSelftest", L"Harness Selftest",
                                        WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT, 360,
                                        140, nullptr, nullptr, instance, nullptr);
  AddControl(window, L"STATIC", L"Ready", kStatusId, WS_VISIBLE, 10, 10, 320);
  AddControl(window, L"BUTTON", L"&Ask", kAskId, WS_VISIBLE | WS_TABSTOP, 10, 50, 100);
  AddControl(window, L"BUTTON", L"&Finish", kFinishId, WS_VISIBLE | WS_TABSTOP | WS_DISABLED, 120, 50, 100);
  AddControl(window, L"BUTTON", L"Extra", kExtraId, WS_TABSTOP, 230, 50, 100);
  ::ShowWindow(window, show);
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}
