#include "shell/shutdown_block.h"

#include "platform/system_library.h"

ShutdownBlockSystem& GetShutdownBlockSystem() {
  // The library stays loaded for the process's life, so the pointers do.
  static const av::ScopedLibrary user32 = av::LoadSystemLibrary(L"user32.dll");
  static ShutdownBlockSystem system = {
      av::GetLibraryFunction<BOOL(WINAPI*)(HWND, LPCWSTR)>(user32, "ShutdownBlockReasonCreate"),
      av::GetLibraryFunction<BOOL(WINAPI*)(HWND)>(user32, "ShutdownBlockReasonDestroy")};
  return system;
}

bool ShutdownBlock::Set(HWND window, const std::wstring& reason) {
  const ShutdownBlockSystem& system = GetShutdownBlockSystem();
  if (system.createReason == nullptr || system.destroyReason == nullptr) return false;
  if (window_ != nullptr && window_ != window) Clear();
  if (!system.createReason(window, reason.c_str())) return false;
  window_ = window;
  return true;
}

void ShutdownBlock::Clear() {
  if (window_ == nullptr) return;
  const ShutdownBlockSystem& system = GetShutdownBlockSystem();
  if (system.destroyReason != nullptr) system.destroyReason(window_);
  window_ = nullptr;
}
