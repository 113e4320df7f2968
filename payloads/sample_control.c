/* The sample ActiveX control. DllRegisterServer records in the registry that
   it ran, from where and its file version (so that a test can tell which copy
   registered last); the control imports AvBasicLib92.dll, so it loads
   only where that library can be found beside it. */
#include <windows.h>

__declspec(dllimport) const wchar_t* AvSampleLibraryName(void);

static HINSTANCE g_instance;

#define RECORD_KEY L"SOFTWARE\\QUORBAND\\ARVENTIUM\\SampleControl"

__declspec(dllexport) HRESULT __stdcall DllRegisterServer(void) {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(g_instance, path, MAX_PATH);
  HKEY key;
  DWORD count = 0, size = sizeof(count);
  if (length == 0 || length >= MAX_PATH) return E_FAIL;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, RECORD_KEY, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key,
                      NULL) != ERROR_SUCCESS) {
    return E_FAIL;
  }
  RegQueryValueExW(key, L"RegisterCount", NULL, NULL, (BYTE*)&count, &size);
  ++count;
  RegSetValueExW(key, L"RegisteredPath", 0, REG_SZ, (const BYTE*)path,
                 (length + 1) * sizeof(wchar_t));
  RegSetValueExW(key, L"RegisterCount", 0, REG_DWORD, (const BYTE*)&count, sizeof(count));
  RegSetValueExW(key, L"Version", 0, REG_SZ, (const BYTE*)AV_SAMPLE_VERSION,
                 (lstrlenW(AV_SAMPLE_VERSION) + 1) * sizeof(wchar_t));
  RegSetValueExW(key, L"Library", 0, REG_SZ, (const BYTE*)AvSampleLibraryName(),
                 (lstrlenW(AvSampleLibraryName()) + 1) * sizeof(wchar_t));
  RegCloseKey(key);
  return S_OK;
}

__declspec(dllexport) HRESULT __stdcall DllUnregisterServer(void) {
  return RegDeleteKeyW(HKEY_LOCAL_MACHINE, RECORD_KEY) == ERROR_SUCCESS ? S_OK : S_FALSE;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) g_instance = instance;
  return TRUE;
}
