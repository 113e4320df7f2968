/* load_late FOLDER NAME LOADED: plays a program that loads an engine
   library after the installer's scan for programs that use engine files
   (as a browser loads its plug-in, or one of another user that the scan
   cannot read): waits until the install folder FOLDER has a rollback folder
   ("AvRollback*": the update has begun changing files), then maps FOLDER\NAME
   as an image (LOAD_LIBRARY_AS_IMAGE_RESOURCE, so that a library of either
   bitness maps and none of its code runs), makes the file LOADED to say so,
   and keeps it mapped until it is ended.
   Exit code: 2 a faulty command line, the library not mapped, or LOADED
   not made. */
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

#include "ready_file.h"

/* Whether FOLDER holds a folder named "AvRollback*". */
static BOOL HasRollbackFolder(const wchar_t* folder) {
  wchar_t pattern[MAX_PATH];
  swprintf(pattern, MAX_PATH, L"%ls\\AvRollback*", folder);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return FALSE;
  BOOL any = FALSE;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) any = TRUE;
  } while (!any && FindNextFileW(search, &found));
  FindClose(search);
  return any;
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    fwprintf(stderr, L"usage: load_late FOLDER NAME LOADED\n");
    return 2;
  }
  while (!HasRollbackFolder(argv[1])) Sleep(1);
  wchar_t path[MAX_PATH];
  swprintf(path, MAX_PATH, L"%ls\\%ls", argv[1], argv[2]);
  HMODULE library = LoadLibraryExW(path, NULL, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (library == NULL) {
    fwprintf(stderr, L"load_late: %ls not mapped, error %lu\n", path, GetLastError());
    return 2;
  }
  wprintf(L"load_late: %ls mapped\n", path);
  return SayReadyAndWait(L"load_late", argv[3]);
}
