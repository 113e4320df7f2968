// Strings from the string table and message boxes with the application name.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>

// String `id` of the executable's string table in the user's language, or
// empty when there is none.
std::wstring LoadResString(UINT id);

// String `id` with its placeholders ("%s", "%u", "%d") replaced by `args`
// in order. The texts come from resources, so they never act as a format
// for the C runtime.
std::wstring FormatResString(UINT id, std::initializer_list<std::wstring> args);
std::wstring FormatText(const std::wstring& format, std::initializer_list<std::wstring> args);

// A message box with the application's name as caption, owned by `owner`
// (the main window when null). Returns the button pressed.
int AfxMessageBox(const std::wstring& text, UINT type, HWND owner = nullptr);

// A message box of type MB_OK (with an icon) that closes by itself, as if
// OK were pressed, after `shown_ms`: nobody needs to press anything. Not
// shown when its timer cannot be made.
int AfxMessageBoxShownFor(const std::wstring& text, UINT type, UINT shown_ms);
