// Entry point of the installer.
#include <windows.h>

#include "framework/application.h"
#include "platform/system_library.h"
#include "shell/installer_app.h"

CRORadazuDeruvirodApp theApp;

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // Before any other library is loaded: installers are started from download
  // folders, where a planted DLL would otherwise run with administrator
  // rights. Every library but the kernel is delay-loaded, so none comes in
  // before this line.
  av::RestrictDllSearch();
  return AfxWinMain(instance);
}
