/* A library whose DllRegisterServer only returns the status it was built
   with (AV_REGISTER_STATUS), for the registration result tests. */
#include <windows.h>

__declspec(dllexport) HRESULT __stdcall DllRegisterServer(void) { return AV_REGISTER_STATUS; }
