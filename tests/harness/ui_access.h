// Reading and driving the windows of other processes.
#pragma once

#include <windows.h>

#include <string>

namespace harness {

// The first visible top-level window whose caption is exactly `title`, or null.
HWND FindTopWindow(const std::wstring& title);

// The first visible message box (dialog class "#32770" with the message text
// as a static child) whose caption is exactly `caption`, or null.
HWND FindMessageBox(const std::wstring& caption);

// A message box's text (its static control 0xFFFF, else its first non-empty
// static text).
std::wstring MessageBoxText(HWND box);

// The child (at any depth) with control id `id`, or null.
HWND FindControl(HWND top, int id);

// A window's text through WM_GETTEXT; a window that does not answer within
// two seconds (a hung or sleeping thread) is read without a message.
std::wstring ReadText(HWND window);

// Every visible top-level window as "caption" [class] pid N, one per line.
std::wstring DescribeTopWindows();

}  // namespace harness
