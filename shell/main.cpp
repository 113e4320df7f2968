// Entry point of the installer.
#include <windows.h>

#include "framework/application.h"
#include "platform/startup_protections.h"
#include "shell/installer_app.h"

CRORadazuDeruvirodApp theApp;

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // Every library but the kernel is delay-loaded, so none comes in before
  // the DLL search is restricted here.
  theApp.SetStartupProtections(av::ApplyStartupProtections());
  return AfxWinMain(instance);
}
