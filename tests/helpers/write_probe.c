/* write_probe OP ARG... [OP ARG...]: makes file-system changes, one after
   another, for the write audit's self-test. Operations:
     create PATH         a new file with a few bytes (replaces one)
     mkdir PATH          a folder
     delete PATH         deletes a file
     rename FROM TO      moves a file (replaces TO)
     hardlink FILE NEW   a second name for FILE
     child-create PATH   starts another copy of this program, which creates
                         PATH, and waits for it
   Exit code: 0 every operation succeeded; 1 one failed (named on stderr,
   with its error code); 2 a faulty command line. */
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

static int Create(const wchar_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, "probe\r\n", 7, &written, NULL);
  CloseHandle(file);
  return ok && written == 7;
}

static int ChildCreate(const wchar_t* path) {
  wchar_t self[MAX_PATH], line[3 * MAX_PATH];
  if (!GetModuleFileNameW(NULL, self, MAX_PATH)) return 0;
  swprintf(line, 3 * MAX_PATH, L"\"%ls\" create \"%ls\"", self, path);
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION process;
  if (!CreateProcessW(self, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) return 0;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (code != 0) SetLastError(code);
  return code == 0;
}

int wmain(int argc, wchar_t** argv) {
  int i = 1;
  while (i < argc) {
    const wchar_t* op = argv[i];
    const int two = !wcscmp(op, L"rename") || !wcscmp(op, L"hardlink");
    if (i + 1 + two >= argc) {
      fwprintf(stderr, L"write_probe: %ls lacks its arguments\n", op);
      return 2;
    }
    const wchar_t* a = argv[i + 1];
    const wchar_t* b = two ? argv[i + 2] : NULL;
    int ok;
    if (!wcscmp(op, L"create")) ok = Create(a);
    else if (!wcscmp(op, L"mkdir")) ok = CreateDirectoryW(a, NULL);
    else if (!wcscmp(op, L"delete")) ok = DeleteFileW(a);
    else if (!wcscmp(op, L"rename")) ok = MoveFileExW(a, b, MOVEFILE_REPLACE_EXISTING);
    else if (!wcscmp(op, L"hardlink")) ok = CreateHardLinkW(b, a, NULL);
    else if (!wcscmp(op, L"child-create")) ok = ChildCreate(a);
    else {
      fwprintf(stderr, L"write_probe: unknown operation %ls\n", op);
      return 2;
    }
    if (!ok) {
      fwprintf(stderr, L"write_probe: %ls %ls failed with error %lu\n", op, a, GetLastError());
      return 1;
    }
    wprintf(L"write_probe: %ls %ls%ls%ls\n", op, a, b ? L" " : L"", b ? b : L"");
    i += 2 + two;
  }
  return 0;
}
