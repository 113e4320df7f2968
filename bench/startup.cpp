// bench-startup STEP: the installer's start-up up to a step, and nothing
// else, for bench/breakdown's start-up rows. Each step includes the ones
// before it:
//   start    the process starts, restricts its DLL search as the installer's
//            entry point does, and ends
//   pinned   + the system libraries that the installer pins before anything
//            may load them late (the same list, loaded the same way)
//   window   + a hidden top-level window, as a quiet run makes to hear of
//            the session's end
//   com      + COM and OLE, as the installer starts them before a run
// Exit code 0, or 1 for an unknown step, 2 when the window cannot be made.
#include <windows.h>

#include <ole2.h>

#include <cwchar>
#include <vector>

#include "platform/startup_protections.h"
#include "platform/system_library.h"

namespace {

constexpr const wchar_t* kSteps[] = {L"start", L"pinned", L"window", L"com"};

int StepOf(const wchar_t* line) {
  while (*line == L' ') ++line;
  for (int i = 0; i < static_cast<int>(sizeof(kSteps) / sizeof(kSteps[0])); ++i) {
    if (std::wcscmp(line, kSteps[i]) == 0) return i;
  }
  return -1;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR line, int) {
  av::ApplyStartupProtections();
  const int step = StepOf(line);
  if (step < 0) return 1;
  std::vector<av::ScopedLibrary> pinned;
  if (step >= 1) pinned = av::PinSystemLibraries();
  HWND window = nullptr;
  if (step >= 2) {
    WNDCLASSEXW window_class = {};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = ::DefWindowProcW;
    window_class.hInstance = instance;
    window_class.lpszClassName = L"AvBenchStartup";
    ::RegisterClassExW(&window_class);
    window = ::CreateWindowExW(0, window_class.lpszClassName, L"ARVENTIUM 9.2", WS_POPUP, 0, 0, 0, 0, nullptr,
                               nullptr, instance, nullptr);
    if (window == nullptr) return 2;
  }
  if (step >= 3) {
    ::OleInitialize(nullptr);
    ::OleUninitialize();
  }
  if (window != nullptr) ::DestroyWindow(window);
  return 0;
}
