/* hold_kept FOLDER NAME HELD: plays a program that still has an earlier
   engine library in use when an update keeps it: waits until a rollback
   folder of the install folder FOLDER ("AvRollback*") holds NAME as the only
   name of its file (the update has replaced the target, so the kept name is
   all the earlier file has), opens it there for reading without sharing
   deletion or writing, makes the file HELD to say so, and keeps it open
   until it is ended. (Under Wine a program's mapped library can be deleted;
   an open without delete sharing refuses deletion there as a mapped image
   does on Windows.)
   Exit code: 2 a faulty command line or HELD cannot be made. */
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

#include "ready_file.h"

/* The number of names of the file at `path`, 0 when it cannot be looked at. */
static DWORD Names(const wchar_t* path) {
  HANDLE file = CreateFileW(path, FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION information;
  const DWORD names = GetFileInformationByHandle(file, &information) ? information.nNumberOfLinks : 0;
  CloseHandle(file);
  return names;
}

/* Opens the kept NAME once it is alone; INVALID_HANDLE_VALUE until then. */
static HANDLE HoldKept(const wchar_t* folder, const wchar_t* name) {
  wchar_t pattern[MAX_PATH];
  swprintf(pattern, MAX_PATH, L"%ls\\AvRollback*", folder);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  HANDLE held = INVALID_HANDLE_VALUE;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    wchar_t path[MAX_PATH];
    swprintf(path, MAX_PATH, L"%ls\\%ls\\%ls", folder, found.cFileName, name);
    if (Names(path) != 1) continue;
    held = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, NULL);
    if (held != INVALID_HANDLE_VALUE) {
      wprintf(L"hold_kept: holding %ls\n", path);
      break;
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return held;
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    fwprintf(stderr, L"usage: hold_kept FOLDER NAME HELD\n");
    return 2;
  }
  HANDLE held;
  while ((held = HoldKept(argv[1], argv[2])) == INVALID_HANDLE_VALUE) Sleep(1);
  return SayReadyAndWait(L"hold_kept", argv[3]);
}
