#include "tests/fuzz/watchdog.h"

#include <cstdio>

namespace avfuzz {

namespace {

// The exception filter has no argument to carry its owner: the one watchdog
// of the process.
Watchdog* g_pActive = nullptr;

}  // namespace

Watchdog::Watchdog(DWORD limit_ms) : dwLimitMs_(limit_ms) {
  g_pActive = this;
  ::SetUnhandledExceptionFilter(OnFault);
  thread_.Reset(::CreateThread(nullptr, 0, Watch, this, 0, nullptr));
}

Watchdog::~Watchdog() {
  stopping_ = true;
  if (thread_) ::WaitForSingleObject(thread_.Get(), INFINITE);
  ::SetUnhandledExceptionFilter(nullptr);
  g_pActive = nullptr;
}

void Watchdog::Begin(const std::wstring& input_file, const std::wstring& save_as, const std::string& label) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    strInputFile_ = input_file;
    strSaveAs_ = save_as;
    strLabel_ = label;
  }
  started_ = ::GetTickCount64();
}

void Watchdog::End() { started_ = 0; }

DWORD WINAPI Watchdog::Watch(void* self) {
  auto* watchdog = static_cast<Watchdog*>(self);
  while (!watchdog->stopping_) {
    ::Sleep(100);
    const ULONGLONG started = watchdog->started_;
    if (started != 0 && ::GetTickCount64() - started > watchdog->dwLimitMs_) {
      watchdog->Report("HANG: more than " + std::to_string(watchdog->dwLimitMs_ / 1000) + " s on one input");
    }
  }
  return 0;
}

LONG WINAPI Watchdog::OnFault(EXCEPTION_POINTERS* pointers) {
  char what[64];
  std::snprintf(what, sizeof(what), "CRASH: exception 0x%08lX",
                static_cast<unsigned long>(pointers->ExceptionRecord->ExceptionCode));
  if (g_pActive != nullptr) g_pActive->Report(what);
  return EXCEPTION_CONTINUE_SEARCH;
}

void Watchdog::Report(const std::string& what) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Moved, not copied: what stays behind is what the run script reports.
  const bool saved = ::MoveFileExW(strInputFile_.c_str(), strSaveAs_.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
  std::printf("%s (%s)\n  input %s %s\n", what.c_str(), strLabel_.c_str(), saved ? "saved to" : "NOT SAVED, see",
              HostName(saved ? strSaveAs_ : strInputFile_).c_str());
  std::fflush(stdout);
  ::TerminateProcess(::GetCurrentProcess(), 3);
}

std::string HostName(const std::wstring& path) {
  std::wstring host = path;
  if (host.size() >= 2 && (host[0] == L'Z' || host[0] == L'z') && host[1] == L':') {
    host = host.substr(2);
    for (wchar_t& c : host) c = (c == L'\\') ? L'/' : c;
  }
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, host.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(size > 0 ? size - 1 : 0, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, host.c_str(), -1, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

}  // namespace avfuzz
