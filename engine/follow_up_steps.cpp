#include "engine/follow_up_steps.h"

#include "engine/payload_extraction.h"
#include "registry/plugin_keys.h"
#include "registry/uninstall_entry.h"

// COM registration of the ActiveX control and the runtime package check are
// added here with the component registration.
int RunFollowUpSteps(const InstallFileEntry& row, const std::wstring&, const std::wstring& target_path,
                     bool, const std::wstring& program_files_folder) {
  if (row.nKind & FILE_KIND_PLUGIN_REGISTRATION) {
    WritePluginKeys();
    DeleteTargetFile(target_path);
    WritePluginPaths(program_files_folder);
  }
  return 0;
}

void RecordInstalledProduct(HWND window) {
  if (IsUninstallEntryPresent() == 0) AddSharedDllReferences(window);
  WriteUninstallEntry(window);
}
