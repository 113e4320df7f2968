/* open_loop READY STOP FILE...: plays a program that uses engine files while
   an update runs: opens each FILE in turn, as the system's loader opens a
   library (reading, sharing reading and deletion), reads its first bytes and
   closes it, round after round, as fast as it can. Makes the file READY once
   every FILE opened in a round, and ends when the file STOP exists. Counts
   the opens that failed and how often each FILE became another file (its
   volume and file id changed: it was replaced).
   Exit code: 0 no open failed after READY and every FILE was replaced at
   least once; 1 an open failed; 3 a FILE was never replaced (the update did
   not run while it read); 2 a faulty command line. */
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

#define MAX_FILES 16

struct Watched {
  const wchar_t* path;
  DWORD volume, high, low;  /* the file it was last */
  unsigned replaced, failed;
  DWORD first_error;
};

/* Opens and reads `file`; 0 with the error when it cannot be opened. */
static int Visit(struct Watched* file) {
  HANDLE handle = CreateFileW(file->path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (handle == INVALID_HANDLE_VALUE) {
    if (file->failed++ == 0) file->first_error = GetLastError();
    return 0;
  }
  char bytes[64];
  DWORD read = 0;
  ReadFile(handle, bytes, sizeof(bytes), &read, NULL);
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileInformationByHandle(handle, &information)) {
    if (file->volume != 0 && (information.dwVolumeSerialNumber != file->volume ||
                              information.nFileIndexHigh != file->high ||
                              information.nFileIndexLow != file->low)) {
      ++file->replaced;
    }
    file->volume = information.dwVolumeSerialNumber;
    file->high = information.nFileIndexHigh;
    file->low = information.nFileIndexLow;
  }
  CloseHandle(handle);
  return 1;
}

int wmain(int argc, wchar_t** argv) {
  if (argc < 4 || argc - 3 > MAX_FILES) {
    fwprintf(stderr, L"usage: open_loop READY STOP FILE... (at most %d files)\n", MAX_FILES);
    return 2;
  }
  struct Watched files[MAX_FILES];
  const int count = argc - 3;
  ZeroMemory(files, sizeof(files));
  for (int i = 0; i < count; ++i) files[i].path = argv[3 + i];
  /* Ready once a whole round opened: failures before that are not counted. */
  for (;;) {
    int opened = 0;
    for (int i = 0; i < count; ++i) opened += Visit(&files[i]);
    if (opened == count) break;
    Sleep(10);
  }
  for (int i = 0; i < count; ++i) files[i].failed = 0;
  HANDLE ready = CreateFileW(argv[1], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (ready == INVALID_HANDLE_VALUE) {
    fwprintf(stderr, L"open_loop: %ls cannot be made, error %lu\n", argv[1], GetLastError());
    return 2;
  }
  CloseHandle(ready);
  unsigned long rounds = 0;
  for (;; ++rounds) {
    for (int i = 0; i < count; ++i) Visit(&files[i]);
    if (rounds % 64 == 0 && GetFileAttributesW(argv[2]) != INVALID_FILE_ATTRIBUTES) break;
  }
  int code = 0;
  for (int i = 0; i < count; ++i) {
    wprintf(L"open_loop: %ls: replaced %u times, %u opens failed", files[i].path, files[i].replaced,
            files[i].failed);
    if (files[i].failed > 0) wprintf(L" (first with error %lu)", files[i].first_error);
    wprintf(L"\n");
    if (files[i].failed > 0) code = 1;
    if (files[i].replaced == 0 && code == 0) code = 3;
  }
  wprintf(L"open_loop: %lu rounds\n", rounds);
  return code;
}
