// Linked into the test variant e2e_shutdown_reason_installer: the system's
// shutdown reason calls are replaced by ones that behave as Windows Vista
// and later do (Wine's do nothing) and record what they were given, under
// HKLM\SOFTWARE\QUORBAND\ARVENTIUM\ShutdownReason in the 64-bit view:
// "Reason", the text while a reason is set (the key is deleted when it is
// taken away), or "Refused" when a call came from another thread than the
// window's, which Windows refuses with ERROR_ACCESS_DENIED.
#include <windows.h>

#include "shell/shutdown_block.h"

namespace {

constexpr wchar_t kRecordKey[] = L"SOFTWARE\\QUORBAND\\ARVENTIUM\\ShutdownReason";

void Record(const wchar_t* name, const wchar_t* text) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRecordKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>((::lstrlenW(text) + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
}

bool OnWindowsThread(HWND window) {
  if (::GetWindowThreadProcessId(window, nullptr) == ::GetCurrentThreadId()) return true;
  Record(L"Refused", L"a call from another thread than the window's");
  ::SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

BOOL WINAPI RecordReason(HWND window, LPCWSTR reason) {
  if (!OnWindowsThread(window)) return FALSE;
  Record(L"Reason", reason);
  return TRUE;
}

BOOL WINAPI DropReason(HWND window) {
  if (!OnWindowsThread(window)) return FALSE;
  ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kRecordKey, KEY_WOW64_64KEY, 0);
  return TRUE;
}

const bool g_replaced = [] {
  GetShutdownBlockSystem() = {RecordReason, DropReason};
  return true;
}();

}  // namespace
