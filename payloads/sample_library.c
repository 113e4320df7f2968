/* A sample engine library: it only tells its name, so that a test can see
   which copy of it a process loaded. */
#include <windows.h>

__declspec(dllexport) const wchar_t* AvSampleLibraryName(void) {
  return AV_SAMPLE_NAME;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return TRUE;
}
