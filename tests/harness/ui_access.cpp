#include "tests/harness/ui_access.h"

#include <vector>

namespace harness {
namespace {

constexpr UINT kAnswerTimeoutMs = 2000;
constexpr int kMessageBoxTextId = 0xFFFF;

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  ::GetClassNameW(window, name, 256);
  return name;
}

BOOL CALLBACK AddVisible(HWND window, LPARAM list) {
  if (::IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

BOOL CALLBACK AddAny(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

std::vector<HWND> VisibleTopWindows() {
  std::vector<HWND> windows;
  ::EnumWindows(AddVisible, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

// A top-level caption is read without a message, so that a window whose
// thread sleeps or is stuck does not slow down the search.
std::wstring Caption(HWND window) {
  wchar_t text[1024] = {};
  ::GetWindowTextW(window, text, 1024);
  return text;
}

bool IsStatic(HWND window) { return _wcsicmp(ClassOf(window).c_str(), L"Static") == 0; }

std::vector<HWND> Children(HWND top) {
  std::vector<HWND> children;
  ::EnumChildWindows(top, AddAny, reinterpret_cast<LPARAM>(&children));
  return children;
}

HWND MessageTextControl(HWND box) {
  const HWND text = ::GetDlgItem(box, kMessageBoxTextId);
  if (text && IsStatic(text)) return text;
  for (HWND child : Children(box)) {
    if (IsStatic(child) && !ReadText(child).empty()) return child;
  }
  return nullptr;
}

}  // namespace

HWND FindTopWindow(const std::wstring& title) {
  for (HWND window : VisibleTopWindows()) {
    if (Caption(window) == title) return window;
  }
  return nullptr;
}

HWND FindMessageBox(const std::wstring& caption) {
  for (HWND window : VisibleTopWindows()) {
    if (ClassOf(window) == L"#32770" && Caption(window) == caption && MessageTextControl(window)) return window;
  }
  return nullptr;
}

std::wstring MessageBoxText(HWND box) {
  const HWND text = MessageTextControl(box);
  return text ? ReadText(text) : std::wstring();
}

HWND FindControl(HWND top, int id) {
  if (const HWND direct = ::GetDlgItem(top, id)) return direct;
  for (HWND child : Children(top)) {
    if (::GetDlgCtrlID(child) == id) return child;
  }
  return nullptr;
}

std::wstring ReadText(HWND window) {
  // The text the window holds, read without a message to its thread, which
  // may be busy (a dialog that sleeps before it closes answers nothing).
  wchar_t held[4096] = {};
  if (::InternalGetWindowText(window, held, 4096) > 0) return held;
  DWORD_PTR length = 0;
  if (!::SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &length)) {
    wchar_t text[4096] = {};
    ::GetWindowTextW(window, text, 4096);
    return text;
  }
  std::vector<wchar_t> text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!::SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &copied)) {
    return std::wstring();
  }
  return std::wstring(text.data(), copied);
}

std::wstring DescribeTopWindows() {
  std::wstring list;
  for (HWND window : VisibleTopWindows()) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    list += L"  \"" + Caption(window) + L"\" [" + ClassOf(window) + L"] pid " + std::to_wstring(pid) + L"\n";
  }
  return list.empty() ? L"  (none)\n" : list;
}

}  // namespace harness
