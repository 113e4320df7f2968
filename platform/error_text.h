// The one place that turns a system error code into text.
#pragma once

#include <windows.h>

#include <string>

// The system's message for `code` in the user's language, without the
// trailing line break; "Unknown error." when the system has none.
std::wstring GetErrorText(DWORD code);

// "* <code>: <system text>", the detail line shown below a failure, and
// " (<file name>)" after it when the failure concerns one file.
std::wstring FormatErrorDetail(DWORD code, const std::wstring& file_name = std::wstring());
