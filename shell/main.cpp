// Entry point of the installer.
#include <windows.h>

#include "framework/application.h"
#include "platform/redirection_trust.h"
#include "platform/system_library.h"
#include "shell/installer_app.h"

CRORadazuDeruvirodApp theApp;

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // Before any other library is loaded: installers are started from download
  // folders, where a planted DLL would otherwise run with administrator
  // rights. Every library but the kernel is delay-loaded, so none comes in
  // before this line.
  av::RestrictDllSearch();
  // Where the system offers it, links a non-administrator made are not
  // followed at all; systems without the policy (all before Windows 11
  // 22H2) rely on the installer's own checks, which run everywhere.
  av::RefuseUntrustedRedirections();
  return AfxWinMain(instance);
}
