/* A DLL planted beside the installer under the name of a system library.
   When anything loads it, it leaves "<its path>.loaded" beside itself. */
#include "marker.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) LeaveMarker(instance, L".loaded");
  return TRUE;
}

/* The control's entry, so that a planted copy named like it would register. */
__declspec(dllexport) HRESULT __stdcall DllRegisterServer(void) { return S_OK; }
