// A minimal program that dies the way the 32-bit installer's dialog thread
// died in its shortcut refresh, for 32-bit Wine run by qemu's user-mode
// emulator (see shared-descriptors.sh). Prints "survived" when it lives.
//
//   shared_descriptors.exe [thread-first] [on-new-thread]
//
// thread-first: a thread is started and ends before the volume queries, as
// the installer's worker does before the refresh. on-new-thread: the queries
// run on a thread started for them, which the first thread waits for, as the
// refresh does now.
//
// Why it dies: qemu keeps one descriptor table (GDT) for all the threads of
// a 32-bit program, so the per-thread entries that glibc and Wine set with
// set_thread_area hold the values of the thread that set them last. Wine's
// signal handlers reload %fs and %gs from those entries; in any other thread
// they find the last-started thread's data, and once that thread has ended
// its thread-specific data is gone: NtCurrentTeb() returns NULL, the SIGUSR1
// handler faults, the SIGSEGV handler faults again with SIGSEGV blocked, and
// qemu ends the process ("qemu: uncaught target signal 11"). Wine sends
// SIGUSR1 to a thread that is not waiting when an asynchronous request
// completes for it, here the volume query that mountmgr answers.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

DWORD WINAPI Nothing(void*) { return 0; }

DWORD WINAPI QueryVolumes(void*) {
  for (int i = 0; i < 50; ++i) {
    wchar_t name[MAX_PATH], file_system[MAX_PATH];
    DWORD serial = 0, longest = 0, flags = 0;
    ::GetVolumeInformationW(L"C:\\", name, MAX_PATH, &serial, &longest, &flags, file_system, MAX_PATH);
  }
  return 0;
}

void RunThread(LPTHREAD_START_ROUTINE routine) {
  const HANDLE thread = ::CreateThread(nullptr, 0, routine, nullptr, 0, nullptr);
  if (thread == nullptr) return;
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  bool thread_first = false, on_new_thread = false;
  for (int i = 1; i < argc; ++i) {
    if (std::wcscmp(argv[i], L"thread-first") == 0) thread_first = true;
    if (std::wcscmp(argv[i], L"on-new-thread") == 0) on_new_thread = true;
  }
  if (thread_first) RunThread(Nothing);
  if (on_new_thread) {
    RunThread(QueryVolumes);
  } else {
    QueryVolumes(nullptr);
  }
  std::printf("survived\n");
  std::fflush(stdout);
  return 0;
}
