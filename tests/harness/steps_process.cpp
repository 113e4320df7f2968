#include "tests/harness/steps_process.h"

#include <tlhelp32.h>
#include <psapi.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "tests/harness/step_support.h"
#include "tests/harness/text.h"

namespace harness {
namespace {

std::wstring QuoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
    } else {
      if (c == L'"') quoted.append(backslashes + 1, L'\\');
      backslashes = 0;
    }
    quoted += c;
  }
  quoted.append(backslashes, L'\\');
  return quoted + L"\"";
}

// Takes the process's peak working set into `peak_working_set`. The figure
// only grows while the process runs; Wine reads it from the running Linux
// process, so once the process has ended there is usually none.
void SamplePeakMemory(StartedProcess* process) {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof(counters);
  if (::GetProcessMemoryInfo(process->handle.Get(), &counters, sizeof(counters)) &&
      counters.PeakWorkingSetSize > process->peak_working_set) {
    process->peak_working_set = counters.PeakWorkingSetSize;
  }
}

DWORD ExitCode(const StartedProcess& process) {
  DWORD code = 0;
  ::GetExitCodeProcess(process.handle.Get(), &code);
  return code;
}

// (file name, full path) of every module process `id` has loaded, from the
// loader's list; empty while the process is still starting.
std::vector<std::pair<std::wstring, std::wstring>> SnapshotModules(DWORD id) {
  std::vector<std::pair<std::wstring, std::wstring>> modules;
  const av::ScopedFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, id));
  MODULEENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  if (!snapshot || !::Module32FirstW(snapshot.Get(), &entry)) return modules;
  do modules.emplace_back(entry.szModule, entry.szExePath);
  while (::Module32NextW(snapshot.Get(), &entry));
  return modules;
}

// The same from the images mapped into the process, as the system records
// them: where 32-bit Wine runs through qemu, the loader's list of a 32-bit
// process cannot be read from another process.
std::vector<std::pair<std::wstring, std::wstring>> MappedModules(DWORD id) {
  std::vector<std::pair<std::wstring, std::wstring>> modules;
  const av::ScopedHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, id));
  if (!process) return modules;
  MEMORY_BASIC_INFORMATION region = {};
  const char* address = nullptr;
  while (::VirtualQueryEx(process.Get(), address, &region, sizeof(region)) == sizeof(region)) {
    wchar_t name[1024];
    const DWORD length = region.Type == MEM_IMAGE && region.BaseAddress == region.AllocationBase
                             ? ::GetMappedFileNameW(process.Get(), region.BaseAddress, name, 1024)
                             : 0;
    if (length > 0) {
      std::wstring path(name, length);
      if (path.compare(0, 4, L"\\??\\") == 0) path.erase(0, 4);  // Wine's form of a drive path
      modules.emplace_back(path.substr(path.find_last_of(L'\\') + 1), path);
    }
    const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    if (next <= address) break;
    address = next;
  }
  return modules;
}

// Whether process `id` has `module` loaded (by file name, or by full path);
// `seen` lists the names of the modules it has.
bool HasModule(DWORD id, const std::wstring& module, bool by_path, std::wstring* seen) {
  seen->clear();
  auto modules = SnapshotModules(id);
  if (modules.empty()) modules = MappedModules(id);
  for (const auto& [name, path] : modules) {
    if (::lstrcmpiW(by_path ? path.c_str() : name.c_str(), module.c_str()) == 0) return true;
    *seen += (seen->empty() ? L"" : L" ") + name;
  }
  return false;
}

}  // namespace

// The path after a "/LOG" argument (any letter case), or empty.
std::wstring LogArgument(const Args& args) {
  for (size_t i = 2; i + 1 < args.size(); ++i) {
    if (::lstrcmpiW(args[i].c_str(), L"/LOG") == 0) return HostToWinePath(args[i + 1]);
  }
  return std::wstring();
}

bool StepStart(RunState& run, const Args& args, std::wstring* detail) {
  for (const StartedProcess& process : run.processes) {
    if (process.name == args[0] && process.Running()) {
      *detail = args[0] + L" is still running";
      return false;
    }
  }
  const std::wstring program = HostToWinePath(args[1]);
  std::wstring command_line = QuoteArgument(program);
  for (size_t i = 2; i < args.size(); ++i) {
    // A quote written as \" inside a quoted word is a quote of the argument.
    std::wstring arg = args[i];
    for (size_t at = arg.find(L"\\\""); at != std::wstring::npos; at = arg.find(L"\\\"", at + 1)) arg.erase(at, 1);
    command_line += L" " + QuoteArgument(arg);
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  // Wine's process start now and then fails with ERROR_INTERNAL_ERROR on a
  // loaded machine, which says nothing of the program: it is started again.
  // Any other error fails the step at once.
  BOOL started = FALSE;
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    started = ::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &info);
    error = started ? ERROR_SUCCESS : ::GetLastError();
    if (error != ERROR_INTERNAL_ERROR) break;
    ::Sleep(200);
  }
  if (!started) {
    *detail = L"cannot start " + Quote(program) + L": " + SystemError(error);
    return false;
  }
  const av::ScopedHandle thread(info.hThread);
  run.processes.push_back({args[0], av::ScopedHandle(info.hProcess), info.dwProcessId, LogArgument(args)});
  run.variables[args[0] + L".pid"] = std::to_wstring(info.dwProcessId);
  *detail = L"pid " + std::to_wstring(info.dwProcessId);
  return true;
}

bool StepWaitExit(RunState& run, const Args& args, std::wstring* detail) {
  StartedProcess* process = run.FindProcess(args[0], detail);
  if (!process) return false;
  long long want = 0, ms = run.timeout_ms;
  const bool any = args[1] == L"any";
  if ((!any && !ParseNumber(args[1], &want)) || (args.size() > 2 && !ParseNumber(args[2], &ms))) {
    *detail = L"usage: wait-exit NAME CODE|any [MS]";
    return false;
  }
  // Waits in steps of 50 ms, reading the process's peak memory at each.
  const ULONGLONG start = ::GetTickCount64();
  for (;;) {
    SamplePeakMemory(process);
    const ULONGLONG waited = ::GetTickCount64() - start;
    const DWORD slice = static_cast<DWORD>(waited >= static_cast<ULONGLONG>(ms) ? 0 : std::min<ULONGLONG>(50, ms - waited));
    if (::WaitForSingleObject(process->handle.Get(), slice) == WAIT_OBJECT_0) break;
    if (slice == 0) {
      *detail = args[0] + L" still runs after " + std::to_wstring(ms) + L" ms";
      return false;
    }
  }
  SamplePeakMemory(process);
  const DWORD code = ExitCode(*process);
  *detail = L"exit code " + std::to_wstring(code) + L" " + After(static_cast<DWORD>(::GetTickCount64() - start));
  if (any || static_cast<DWORD>(want) == code) return true;
  *detail += L"; expected " + args[1];
  return false;
}

bool StepExpectRunning(RunState& run, const Args& args, std::wstring* detail) {
  const StartedProcess* process = run.FindProcess(args[0], detail);
  if (!process) return false;
  if (process->Running()) return true;
  *detail = args[0] + L" has ended with exit code " + std::to_wstring(ExitCode(*process));
  return false;
}

bool StepExpectPeakMemory(RunState& run, const Args& args, std::wstring* detail) {
  const StartedProcess* process = run.FindProcess(args[0], detail);
  if (!process) return false;
  long long limit = 0;
  if (!ParseNumber(args[1], &limit)) {
    *detail = L"not a number of MiB: " + Quote(args[1]);
    return false;
  }
  if (process->Running()) {
    *detail = args[0] + L" has not ended";
    return false;
  }
  if (process->peak_working_set == 0) {
    *detail = L"no memory figure of " + args[0] + L" was read (wait-exit reads them)";
    return false;
  }
  const ULONGLONG mib = (process->peak_working_set + (1 << 20) - 1) >> 20;
  *detail = L"peak working set " + std::to_wstring(mib) + L" MiB";
  if (mib <= static_cast<ULONGLONG>(limit)) return true;
  *detail += L", more than " + args[1];
  return false;
}

bool StepKill(RunState& run, const Args& args, std::wstring* detail) {
  const StartedProcess* process = run.FindProcess(args[0], detail);
  if (!process) return false;
  if (!process->Running()) {
    *detail = args[0] + L" had already ended";
    return false;
  }
  ::TerminateProcess(process->handle.Get(), 1);
  return ::WaitForSingleObject(process->handle.Get(), run.timeout_ms) == WAIT_OBJECT_0;
}

namespace {

struct ProcessWindows {
  DWORD id;
  std::vector<HWND> windows;
};

BOOL CALLBACK CollectProcessWindow(HWND window, LPARAM param) {
  auto* collected = reinterpret_cast<ProcessWindows*>(param);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner == collected->id) collected->windows.push_back(window);
  return TRUE;
}

}  // namespace

bool StepForceEndSession(RunState& run, const Args& args, std::wstring* detail) {
  const StartedProcess* process = run.FindProcess(args[0], detail);
  if (!process) return false;
  if (!process->Running()) {
    *detail = args[0] + L" had already ended";
    return false;
  }
  // Every top-level window, as the system's session end reaches them.
  ProcessWindows collected = {process->id, {}};
  ::EnumWindows(CollectProcessWindow, reinterpret_cast<LPARAM>(&collected));
  if (collected.windows.empty()) {
    *detail = args[0] + L" has no top-level window";
    return false;
  }
  size_t answered = 0;
  for (HWND window : collected.windows) {
    DWORD_PTR result = 0;
    // The time limit only guards against a hang: the program returns when
    // it has finished what it does before it goes.
    if (::SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_CRITICAL, SMTO_NORMAL, run.timeout_ms,
                              &result)) {
      ++answered;
    }
  }
  const bool ended_by_itself = ::WaitForSingleObject(process->handle.Get(), 0) == WAIT_OBJECT_0;
  if (!ended_by_itself) ::TerminateProcess(process->handle.Get(), 0);
  ::WaitForSingleObject(process->handle.Get(), run.timeout_ms);
  *detail = std::to_wstring(collected.windows.size()) + L" window(s), " + std::to_wstring(answered) +
            L" answered; " + (ended_by_itself ? L"it ended by itself" : L"ended by the session");
  return true;
}

bool StepWaitModule(RunState& run, const Args& args, std::wstring* detail) {
  const StartedProcess* process = run.FindProcess(args[0], detail);
  DWORD ms = 0, waited = 0;
  if (!process || !run.WaitLimit(args, 2, &ms, detail)) return false;
  const std::wstring module = HostToWinePath(args[1]);
  const bool by_path = module.find(L'\\') != std::wstring::npos;
  bool loaded = false;
  std::wstring modules;
  // Polling stops early when the process ends without it.
  Await(ms, [&](std::wstring* seen) {
    loaded = HasModule(process->id, module, by_path, seen);
    return loaded || !process->Running();
  }, &modules, &waited);
  if (loaded) {
    *detail = After(waited);
  } else if (!process->Running()) {
    *detail = args[0] + L" ended with exit code " + std::to_wstring(ExitCode(*process)) + L" without loading " +
              Quote(module);
  } else {
    *detail = args[0] + L" has not loaded " + Quote(module) + L" within " + std::to_wstring(ms) + L" ms; it has " +
              (modules.empty() ? L"no modules listed" : modules);
  }
  return loaded;
}

bool StepHoldMutex(RunState& run, const Args& args, std::wstring* detail) {
  if (run.held_mutexes.count(args[0])) {
    *detail = Quote(args[0]) + L" is already held";
    return false;
  }
  av::ScopedHandle mutex(::CreateMutexW(nullptr, TRUE, args[0].c_str()));
  const DWORD error = ::GetLastError();
  if (!mutex || error == ERROR_ALREADY_EXISTS) {
    // One that exists already belongs to someone else and is not owned here.
    *detail = L"cannot create " + Quote(args[0]) + L": " + SystemError(mutex ? error : ::GetLastError());
    return false;
  }
  run.held_mutexes[args[0]] = std::move(mutex);
  return true;
}

bool StepReleaseMutex(RunState& run, const Args& args, std::wstring* detail) {
  const auto held = run.held_mutexes.find(args[0]);
  if (held == run.held_mutexes.end()) {
    *detail = Quote(args[0]) + L" is not held";
    return false;
  }
  ::ReleaseMutex(held->second.Get());
  run.held_mutexes.erase(held);
  return true;
}

bool StepSetEnv(RunState&, const Args& args, std::wstring* detail) {
  // Programs started afterwards inherit it; a host path becomes its Wine path.
  if (::SetEnvironmentVariableW(args[0].c_str(), HostToWinePath(args[1]).c_str())) return true;
  *detail = SystemError(::GetLastError());
  return false;
}

bool StepCd(RunState&, const Args& args, std::wstring* detail) {
  if (::SetCurrentDirectoryW(HostToWinePath(args[0]).c_str())) return true;
  *detail = SystemError(::GetLastError());
  return false;
}

}  // namespace harness
