#include "platform/run_process.h"

#include <windows.h>

#include <vector>

#include "platform/scoped_handle.h"

int RunProcess(const std::wstring& command_line) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  // CreateProcessW may write into its command-line buffer.
  std::vector<wchar_t> writable(command_line.begin(), command_line.end());
  writable.push_back(L'\0');
  if (!::CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &info)) {
    return 1;
  }
  const av::ScopedHandle process(info.hProcess);
  const av::ScopedHandle thread(info.hThread);
  if (::WaitForSingleObject(process.Get(), INFINITE) != WAIT_OBJECT_0) return 1;
  DWORD exit_code = 0;
  if (!::GetExitCodeProcess(process.Get(), &exit_code)) return 0;
  return static_cast<int>(exit_code);
}
