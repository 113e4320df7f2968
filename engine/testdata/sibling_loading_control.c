/* A control whose DllRegisterServer loads an engine library by name, as a
   control with delay-loaded imports does; it fails when the library is not
   found. */
#include <windows.h>

__declspec(dllexport) HRESULT __stdcall DllRegisterServer(void) {
  HMODULE sibling = LoadLibraryW(L"AvBasicLib92.dll");
  if (sibling == NULL) return E_FAIL;
  FreeLibrary(sibling);
  return S_OK;
}
