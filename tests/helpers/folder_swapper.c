/* folder_swapper <folder> <ms>: plays an unelevated program that keeps
   trying to rename the installer's private folders ("AvSetup-*" in <folder>)
   away and to put its own folder under the same name, or to remove them.
   Stops when it has seen a folder come and go again, or after <ms>.
   Exit code: 0 every attempt failed; 1 an attempt succeeded; 2 no folder was
   ever seen, so nothing was tried. */
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    fwprintf(stderr, L"usage: folder_swapper FOLDER MS\n");
    return 3;
  }
  const DWORD limit = (DWORD)_wtoi(argv[2]);
  WCHAR pattern[MAX_PATH];
  swprintf(pattern, MAX_PATH, L"%ls\\AvSetup-*", argv[1]);
  unsigned seen = 0, attempts = 0, successes = 0;
  DWORD gone_since = 0;
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < limit) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(pattern, &found);
    if (find == INVALID_HANDLE_VALUE) {
      if (seen > 0 && gone_since == 0) gone_since = GetTickCount();
      if (seen > 0 && GetTickCount() - gone_since > 1000) break;
      Sleep(1);
      continue;
    }
    gone_since = 0;
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
      if (wcsstr(found.cFileName, L"-swapped") != NULL) continue;
      ++seen;
      WCHAR path[MAX_PATH], moved[MAX_PATH];
      swprintf(path, MAX_PATH, L"%ls\\%ls", argv[1], found.cFileName);
      swprintf(moved, MAX_PATH, L"%ls-swapped", path);
      ++attempts;
      if (MoveFileW(path, moved)) {
        ++successes;
        CreateDirectoryW(path, NULL);  /* the replacement under the old name */
      }
      ++attempts;
      if (RemoveDirectoryW(path)) {
        ++successes;
        CreateDirectoryW(path, NULL);
      }
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  wprintf(L"folder_swapper: %u sightings, %u attempts, %u succeeded\n", seen, attempts, successes);
  if (successes > 0) return 1;
  return seen > 0 ? 0 : 2;
}
