/* Leaves an empty file "<path of module><suffix>" beside a planted module,
   as the sign that it ran. */
#include <windows.h>

static void LeaveMarker(HMODULE module, const WCHAR* suffix) {
  WCHAR path[MAX_PATH + 16];
  DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  lstrcatW(path, suffix);
  HANDLE marker = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
}
