#include "engine/follow_up_steps.h"

// Component registration, the runtime package, the plug-in keys and the
// product record are added here as the registry side of the installer lands.
int RunFollowUpSteps(const InstallFileEntry&, const std::wstring&, const std::wstring&, bool,
                     const std::wstring&) {
  return 0;
}

void RecordInstalledProduct(HWND) {}
