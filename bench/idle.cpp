// bench-idle: the programs of a busy desktop, for the benchmark's busy rows.
//   bench-idle /start N   starts N idle copies of itself and returns once
//                         each has started and is waiting
//   bench-idle /end       ends every idle copy and returns once all are gone
//   bench-idle            (a copy) waits, doing nothing, until /end
// An idle copy has only the system's own modules loaded, as most programs of
// a desktop have none of the installer's targets; the installer's process
// scan still reads each one's module list.
#include <windows.h>

#include <tlhelp32.h>

#include <cwchar>
#include <cwctype>
#include <string>

#include "platform/scoped_handle.h"

namespace {

constexpr wchar_t kEndEvent[] = L"AvBenchIdleEnd";
constexpr wchar_t kReadySemaphore[] = L"AvBenchIdleReady";
constexpr DWORD kStartWaitMs = 60000;
constexpr int kStartAttempts = 5;
constexpr DWORD kEndWaitMs = 20000;

std::wstring OwnPath() {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::wstring(path, length);
}

std::wstring OwnName() {
  const std::wstring path = OwnPath();
  return path.substr(path.find_last_of(L'\\') + 1);
}

int WaitIdle() {
  const av::ScopedHandle end(::CreateEventW(nullptr, TRUE, FALSE, kEndEvent));
  const av::ScopedHandle ready(::OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, kReadySemaphore));
  if (!end) return 1;
  if (ready) ::ReleaseSemaphore(ready.Get(), 1, nullptr);
  ::WaitForSingleObject(end.Get(), INFINITE);
  return 0;
}

int CountCopies() {
  const av::ScopedFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return -1;
  const std::wstring own = OwnName();
  const DWORD self = ::GetCurrentProcessId();
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  int count = 0;
  if (!::Process32FirstW(snapshot.Get(), &entry)) return 0;
  do {
    if (entry.th32ProcessID != self && _wcsicmp(entry.szExeFile, own.c_str()) == 0) ++count;
  } while (::Process32NextW(snapshot.Get(), &entry));
  return count;
}

// Starts one copy; a start that fails is tried again a few times (Wine
// refuses a start now and then while the machine is busy).
DWORD StartCopy(const std::wstring& path) {
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    std::wstring command = L"\"" + path + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (::CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                         &process)) {
      ::CloseHandle(process.hThread);
      ::CloseHandle(process.hProcess);
      return ERROR_SUCCESS;
    }
    error = ::GetLastError();
    ::Sleep(200);
  }
  return error;
}

// One copy at a time, each waiting before the next starts.
int Start(int count) {
  const av::ScopedHandle end(::CreateEventW(nullptr, TRUE, FALSE, kEndEvent));
  const av::ScopedHandle ready(::CreateSemaphoreW(nullptr, 0, count, kReadySemaphore));
  if (!end || !ready) return 1;
  ::ResetEvent(end.Get());
  const std::wstring path = OwnPath();
  for (int i = 0; i < count; ++i) {
    const DWORD error = StartCopy(path);
    if (error != ERROR_SUCCESS) {
      std::fwprintf(stderr, L"bench-idle: copy %d did not start (error %lu)\n", i + 1, error);
      return 1;
    }
    if (::WaitForSingleObject(ready.Get(), kStartWaitMs) != WAIT_OBJECT_0) {
      std::fwprintf(stderr, L"bench-idle: copy %d is not waiting\n", i + 1);
      return 1;
    }
  }
  return 0;
}

int End() {
  const av::ScopedHandle end(::CreateEventW(nullptr, TRUE, FALSE, kEndEvent));
  if (!end) return 1;
  ::SetEvent(end.Get());
  for (DWORD waited = 0; waited < kEndWaitMs; waited += 50) {
    if (CountCopies() == 0) return 0;
    ::Sleep(50);
  }
  std::fwprintf(stderr, L"bench-idle: %d copies are still running\n", CountCopies());
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wcscmp(argv[1], L"/start") == 0) return Start(std::wcstol(argv[2], nullptr, 10));
  if (argc == 2 && std::wcscmp(argv[1], L"/end") == 0) return End();
  if (argc == 1) return WaitIdle();
  std::fwprintf(stderr, L"usage: bench-idle [/start N | /end]\n");
  return 2;
}
