/* The end of a helper program that holds something for a scenario: makes
   the file `path` to say that it holds it, then waits until it is ended. */
#include <windows.h>
#include <stdio.h>

/* Returns 2 (the helpers' exit code for a failure) when `path` cannot be
   made; otherwise it does not return. */
static int SayReadyAndWait(const wchar_t* program, const wchar_t* path) {
  HANDLE ready = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (ready == INVALID_HANDLE_VALUE) {
    fwprintf(stderr, L"%ls: %ls cannot be made, error %lu\n", program, path, GetLastError());
    return 2;
  }
  CloseHandle(ready);
  fflush(stdout);
  Sleep(INFINITE);
  return 0;
}
