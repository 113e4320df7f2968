// Ends the fuzz run when one input takes too long or the process faults,
// after saving the input that was being fed and saying where it is.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/scoped_handle.h"

namespace avfuzz {

class Watchdog {
 public:
  // `limit_ms`: the longest one input may take.
  explicit Watchdog(DWORD limit_ms);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // The input at `input_file` is being fed from now on; `save_as` is where a
  // hang or crash leaves a copy of it, `label` what the report calls it.
  void Begin(const std::wstring& input_file, const std::wstring& save_as, const std::string& label);
  // The input was fed to the end.
  void End();

 private:
  static DWORD WINAPI Watch(void* self);
  static LONG WINAPI OnFault(EXCEPTION_POINTERS* pointers);
  // Copies the current input, prints `what` with its saved name and ends the process.
  void Report(const std::string& what);

  DWORD dwLimitMs_;
  std::atomic<ULONGLONG> started_{0};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;  // guards the three texts below
  std::wstring strInputFile_, strSaveAs_;
  std::string strLabel_;
  av::ScopedHandle thread_;
};

// The path as the host names it: "Z:\a\b" becomes "/a/b".
std::string HostName(const std::wstring& path);

}  // namespace avfuzz
