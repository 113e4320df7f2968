// bench-driver <command line>
// Starts one program, waits for it and prints one line of figures:
//   wall_ms cpu_ms user_ms kernel_ms peak_private peak_ws exit samples cpu_from
//   gpt_cpu_ms own_cpu_ms start_clock end_clock
// Wall time runs from just before CreateProcessW to the moment the process
// is signalled; start_clock and end_clock are those two moments by the local
// clock, as the install log stamps its lines, so that bench/breakdown can
// place the log's lines between them. The memory peaks come from GetProcessMemoryInfo:
// PeakPagefileUsage (the peak of the private bytes) and PeakWorkingSetSize.
// Wine reports another process's counters only while it lives, and its
// PeakPagefileUsage is the current private figure rather than a peak, so the
// process is sampled every few milliseconds while it runs and the largest
// figures seen are kept.
//
// CPU time: GetProcessTimes on the process is printed as gpt_cpu_ms, beside
// own_cpu_ms, the driver's own. Wine 8 fills in the calling process's user
// and kernel time whatever process handle it is given, so there the two
// agree and mean nothing about the installer. Under Wine every Windows
// process is a Linux process, so cpu_ms comes from the kernel's figures of
// that process: its /proc/<pid>/stat, opened through Wine's "\\?\unix" path
// prefix and found by its command line. It is read right after the exit,
// before the process is reaped (cpu_from=exit), or else is the last sample
// taken while it ran (cpu_from=sample).
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/scoped_handle.h"

namespace {

constexpr DWORD kSampleIntervalMs = 10;
constexpr double kMsPerClockTick = 10.0;  // Linux reports times in 1/100 s
constexpr wchar_t kProcFolder[] = L"\\\\?\\unix\\proc\\";

// The driver's own command line without its first token: the program to run.
std::wstring CommandLineAfterProgramName(const wchar_t* line) {
  bool quoted = false;
  while (*line != L'\0' && (quoted || (*line != L' ' && *line != L'\t'))) {
    if (*line == L'"') quoted = !quoted;
    ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

// The first token of a command line, without quotes.
std::wstring ProgramOf(const std::wstring& command) {
  std::wstring program;
  bool quoted = false;
  for (wchar_t c : command) {
    if (c == L'"') {
      quoted = !quoted;
    } else if (!quoted && (c == L' ' || c == L'\t')) {
      break;
    } else {
      program += c;
    }
  }
  return program;
}

// Reads a small file whole (files below /proc report no size).
std::string ReadSmallFile(HANDLE file) {
  std::string text;
  if (::SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return text;
  char buffer[4096];
  DWORD read = 0;
  while (::ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
    text.append(buffer, read);
  }
  return text;
}

av::ScopedFileHandle OpenProcFile(const std::wstring& pid, const wchar_t* name) {
  const std::wstring path = kProcFolder + pid + L"\\" + name;
  return av::ScopedFileHandle(::CreateFileW(path.c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
}

bool IsDigits(const wchar_t* text) {
  if (*text == L'\0') return false;
  for (; *text != L'\0'; ++text) {
    if (*text < L'0' || *text > L'9') return false;
  }
  return true;
}

// The /proc/<pid>/stat of the Linux process whose first command-line
// argument is `program` (Wine puts the Windows program path there).
av::ScopedFileHandle FindLinuxStat(const std::wstring& program) {
  const std::string wanted = [&] {
    std::string narrow;
    for (wchar_t c : program) narrow += static_cast<char>(c < 0x80 ? c : '?');
    return narrow;
  }();
  WIN32_FIND_DATAW entry;
  const std::wstring pattern = std::wstring(kProcFolder) + L"*";
  HANDLE raw_find = ::FindFirstFileW(pattern.c_str(), &entry);
  if (raw_find == INVALID_HANDLE_VALUE) return av::ScopedFileHandle();
  struct FindCloser {
    HANDLE h;
    ~FindCloser() { ::FindClose(h); }
  } closer{raw_find};
  do {
    if (!IsDigits(entry.cFileName)) continue;
    const av::ScopedFileHandle cmdline = OpenProcFile(entry.cFileName, L"cmdline");
    if (!cmdline) continue;
    const std::string text = ReadSmallFile(cmdline.Get());
    const std::string first = text.substr(0, text.find('\0'));
    if (first.size() == wanted.size() &&
        std::equal(first.begin(), first.end(), wanted.begin(),
                   [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
      return OpenProcFile(entry.cFileName, L"stat");
    }
  } while (::FindNextFileW(raw_find, &entry));
  return av::ScopedFileHandle();
}

struct CpuTicks {
  unsigned long long user = 0;
  unsigned long long kernel = 0;
};

// Fields 14 and 15 of /proc/<pid>/stat (utime, stime), counted after the
// command name, which is in parentheses and may hold blanks.
bool ReadLinuxCpu(HANDLE stat, CpuTicks* ticks) {
  const std::string text = ReadSmallFile(stat);
  const size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return false;
  std::vector<std::string> fields;
  size_t start = close + 2;
  while (start < text.size() && fields.size() < 13) {
    const size_t end = text.find(' ', start);
    fields.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (fields.size() < 13) return false;  // state is field 3, utime 14, stime 15
  ticks->user = std::strtoull(fields[11].c_str(), nullptr, 10);
  ticks->kernel = std::strtoull(fields[12].c_str(), nullptr, 10);
  return true;
}

double WindowsCpuMs(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return -1;
  const auto to_ms = [](const FILETIME& t) {
    return static_cast<double>((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime) /
           1e4;
  };
  return to_ms(kernel) + to_ms(user);
}

struct MemoryPeaks {
  SIZE_T private_bytes = 0;
  SIZE_T working_set = 0;
};

void ReadMemoryPeaks(HANDLE process, MemoryPeaks* peaks) {
  PROCESS_MEMORY_COUNTERS_EX counters = {};
  counters.cb = sizeof(counters);
  if (!::GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof(counters))) {
    return;
  }
  peaks->private_bytes = std::max({peaks->private_bytes, counters.PeakPagefileUsage,
                                   counters.PrivateUsage, counters.PagefileUsage});
  peaks->working_set =
      std::max({peaks->working_set, counters.PeakWorkingSetSize, counters.WorkingSetSize});
}

// The local time as "HH:MM:SS.mmm".
std::string ClockText() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  char text[16];
  std::snprintf(text, sizeof(text), "%02u:%02u:%02u.%03u", now.wHour, now.wMinute, now.wSecond,
                now.wMilliseconds);
  return text;
}

double Milliseconds(LONGLONG ticks, LONGLONG frequency) {
  return 1000.0 * static_cast<double>(ticks) / static_cast<double>(frequency);
}

}  // namespace

int wmain() {
  const std::wstring command = CommandLineAfterProgramName(::GetCommandLineW());
  if (command.empty()) {
    std::fprintf(stderr, "usage: bench-driver <program> [arguments]\n");
    return 2;
  }
  std::vector<wchar_t> writable(command.begin(), command.end());
  writable.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  LARGE_INTEGER frequency, start, end;
  ::QueryPerformanceFrequency(&frequency);
  const std::string start_clock = ClockText();
  ::QueryPerformanceCounter(&start);
  if (!::CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
    std::fprintf(stderr, "bench-driver: CreateProcessW failed with %lu\n", ::GetLastError());
    return 2;
  }
  const av::ScopedHandle process(info.hProcess);
  const av::ScopedHandle thread(info.hThread);

  const std::wstring program = ProgramOf(command);
  av::ScopedFileHandle linux_stat;
  MemoryPeaks peaks;
  CpuTicks cpu;
  unsigned samples = 0;
  while (::WaitForSingleObject(process.Get(), kSampleIntervalMs) == WAIT_TIMEOUT) {
    ReadMemoryPeaks(process.Get(), &peaks);
    if (!linux_stat) linux_stat = FindLinuxStat(program);
    if (linux_stat) ReadLinuxCpu(linux_stat.Get(), &cpu);
    ++samples;
  }
  ::QueryPerformanceCounter(&end);
  const std::string end_clock = ClockText();

  CpuTicks at_exit;
  const bool from_exit = linux_stat && ReadLinuxCpu(linux_stat.Get(), &at_exit) &&
                         at_exit.user + at_exit.kernel >= cpu.user + cpu.kernel;
  if (from_exit) cpu = at_exit;
  ReadMemoryPeaks(process.Get(), &peaks);
  DWORD exit_code = 0;
  ::GetExitCodeProcess(process.Get(), &exit_code);

  std::printf("wall_ms=%.1f cpu_ms=%.0f user_ms=%.0f kernel_ms=%.0f peak_private=%llu peak_ws=%llu "
              "exit=%lu samples=%u cpu_from=%s gpt_cpu_ms=%.0f own_cpu_ms=%.0f start_clock=%s "
              "end_clock=%s\n",
              Milliseconds(end.QuadPart - start.QuadPart, frequency.QuadPart),
              (cpu.user + cpu.kernel) * kMsPerClockTick, cpu.user * kMsPerClockTick,
              cpu.kernel * kMsPerClockTick, static_cast<unsigned long long>(peaks.private_bytes),
              static_cast<unsigned long long>(peaks.working_set), exit_code, samples,
              !linux_stat ? "none" : (from_exit ? "exit" : "sample"),
              WindowsCpuMs(process.Get()), WindowsCpuMs(::GetCurrentProcess()), start_clock.c_str(),
              end_clock.c_str());
  return 0;
}
