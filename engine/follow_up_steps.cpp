#include "engine/follow_up_steps.h"

#include "engine/component_registration.h"
#include "engine/install_status.h"
#include "engine/payload_digests.h"
#include "engine/payload_extraction.h"
#include "platform/error_text.h"
#include "registry/plugin_keys.h"
#include "registry/uninstall_entry.h"

int RunFollowUpSteps(const InstallFileEntry& row, const std::wstring& target_folder,
                     const std::wstring& target_path, bool copy_left_out,
                     const std::wstring& program_files_folder, const std::wstring& private_folder,
                     HMODULE module, DWORD* error,
                     const std::function<void(const std::wstring&)>& log) {
  const std::wstring name = row.pszFileName;
  const bool registers = DecodeAction(row.pszAction).bRegistersServer;
  const bool runs = !copy_left_out && (row.nKind & FILE_KIND_RUNTIME_PACKAGE);
  // A file just put in place is checked once more right before it is loaded
  // or started, and nobody may write to it until that is over.
  av::ScopedFileHandle checked;
  if ((registers || runs) && !copy_left_out) {
    *error = HoldCheckedPayload(module, row.nResourceId, target_path, &checked);
    if (*error != ERROR_SUCCESS) {
      log(name + L": not the recorded payload, " + FormatErrorDetail(*error));
      return INSTALL_STATUS_FAILED;
    }
  }
  // Also when the copy was left out, so that an up-to-date control is
  // registered again; a failed registration is not reported.
  if (registers) {
    log(name + (RegisterComServer(target_folder, target_path) == 1 ? L": registered"
                                                                   : L": registration failed"));
  }
  if (runs) {
    if (EnsureVcRuntime(target_path, private_folder) == RUNTIME_STILL_MISSING) {
      log(name + L": the runtime is still missing after the package ran");
      return INSTALL_STATUS_CANCELLED;
    }
    log(name + L": the runtime is present");
  }
  checked.Reset();
  if (row.nKind & FILE_KIND_PLUGIN_REGISTRATION) {
    WritePluginKeys();
    DeleteTargetFile(target_path);
    WritePluginPaths(program_files_folder);
    log(L"browser plug-in keys written");
  }
  return 0;
}

void RecordInstalledProduct(HWND window, const UninstallTexts& texts) {
  if (IsUninstallEntryPresent() == 0) AddSharedDllReferences(window);
  WriteUninstallEntry(window, texts);
}
