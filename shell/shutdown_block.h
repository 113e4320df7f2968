// The reason Windows shows beside the installer when someone ends the
// session while a run changes the engine's files.
#pragma once

#include <windows.h>

#include <string>

// user32's calls for it, which Windows Vista and later have and 2000 and XP
// lack: looked up once, at run time, in the system folder's user32.dll.
// Tests replace the table to see the calls.
struct ShutdownBlockSystem {
  BOOL(WINAPI* createReason)(HWND window, LPCWSTR reason) = nullptr;
  BOOL(WINAPI* destroyReason)(HWND window) = nullptr;
};
ShutdownBlockSystem& GetShutdownBlockSystem();

// Holds the reason of one window while it lives. Every call is made on the
// thread that created the window, as the system requires.
class ShutdownBlock {
 public:
  ShutdownBlock() = default;
  ~ShutdownBlock() { Clear(); }
  ShutdownBlock(const ShutdownBlock&) = delete;
  ShutdownBlock& operator=(const ShutdownBlock&) = delete;

  // Gives `window` the reason `reason` (set again, it replaces the text).
  // False where the system has no such call or refused it; the window's
  // answer to WM_QUERYENDSESSION still asks Windows to wait.
  bool Set(HWND window, const std::wstring& reason);
  // Takes the reason away again; nothing when none is set.
  void Clear();
  bool IsSet() const { return window_ != nullptr; }

 private:
  HWND window_ = nullptr;
};
