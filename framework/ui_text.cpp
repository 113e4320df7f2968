#include "framework/ui_text.h"

#include "framework/application.h"
#include "framework/dialog.h"

std::wstring LoadResString(UINT id) {
  const wchar_t* text = nullptr;
  const int length = ::LoadStringW(AfxGetInstanceHandle(), id, reinterpret_cast<LPWSTR>(&text), 0);
  return length > 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
}

std::wstring FormatText(const std::wstring& format, std::initializer_list<std::wstring> args) {
  std::wstring text;
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    const wchar_t c = format[i];
    if (c == L'%' && i + 1 < format.size()) {
      const wchar_t kind = format[i + 1];
      if (kind == L'%') {
        text += L'%';
        ++i;
        continue;
      }
      if ((kind == L's' || kind == L'u' || kind == L'd') && next != args.end()) {
        text += *next++;
        ++i;
        continue;
      }
    }
    text += c;
  }
  return text;
}

std::wstring FormatResString(UINT id, std::initializer_list<std::wstring> args) {
  return FormatText(LoadResString(id), args);
}

int AfxMessageBox(const std::wstring& text, UINT type, HWND owner) {
  CWinApp* app = AfxGetApp();
  if (owner == nullptr && app != nullptr && app->m_pMainWnd != nullptr) {
    owner = app->m_pMainWnd->GetSafeHwnd();
  }
  const std::wstring caption = app != nullptr ? app->AppName() : std::wstring();
  return ::MessageBoxW(owner, text.c_str(), caption.c_str(), type);
}

namespace {

// Presses OK on the message box of this thread: the timer that calls it
// runs inside the box's own message loop.
BOOL CALLBACK PressOkOnMessageBox(HWND window, LPARAM) {
  wchar_t class_name[16] = L"";
  if (::GetClassNameW(window, class_name, 16) > 0 && std::wstring(class_name) == L"#32770") {
    ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return FALSE;
  }
  return TRUE;
}

void CALLBACK CloseShownMessageBox(HWND, UINT, UINT_PTR, DWORD) {
  ::EnumThreadWindows(::GetCurrentThreadId(), PressOkOnMessageBox, 0);
}

}  // namespace

int AfxMessageBoxShownFor(const std::wstring& text, UINT type, UINT shown_ms) {
  const UINT_PTR timer = ::SetTimer(nullptr, 0, shown_ms, CloseShownMessageBox);
  // Without its timer the box would wait for a press: then it is not shown.
  if (timer == 0) return IDOK;
  const int result = AfxMessageBox(text, type, nullptr);
  ::KillTimer(nullptr, timer);
  return result;
}
