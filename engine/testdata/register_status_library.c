/* A library whose DllRegisterServer and DllUnregisterServer only return the
   status it was built with (AV_REGISTER_STATUS), for the registration result
   tests. */
#include <windows.h>

__declspec(dllexport) HRESULT __stdcall DllRegisterServer(void) { return AV_REGISTER_STATUS; }

__declspec(dllexport) HRESULT __stdcall DllUnregisterServer(void) { return AV_REGISTER_STATUS; }
