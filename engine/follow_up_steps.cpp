#include "engine/follow_up_steps.h"

#include "engine/component_registration.h"
#include "engine/payload_digests.h"
#include "engine/payload_extraction.h"
#include "engine/rollback_journal.h"
#include "platform/error_text.h"
#include "registry/plugin_keys.h"
#include "registry/uninstall_entry.h"

namespace {

// Writes down the plug-in keys that do not exist yet, before they are made.
DWORD RecordNewPluginKeys(RollbackJournal* journal) {
  if (journal == nullptr) return ERROR_SUCCESS;
  for (const wchar_t* key : {ENGINE_PLUGIN_KEY, LAUNCHER_PLUGIN_KEY}) {
    if (PluginKeyExists(key)) continue;
    const DWORD error = journal->RecordPluginKey(key);
    if (error != ERROR_SUCCESS) return error;
  }
  return ERROR_SUCCESS;
}

}  // namespace

bool RunFollowUpSteps(const InstallFileEntry& row, const FollowUpPlace& place, bool copy_left_out,
                     InstallFailure* failure, const std::function<void(const std::wstring&)>& log) {
  const std::wstring name = row.pszFileName;
  const bool registers = DecodeAction(row.pszAction).bRegistersServer;
  const bool runs = !copy_left_out && (row.nKind & FILE_KIND_RUNTIME_PACKAGE);
  // A file just put in place is checked once more right before it is loaded
  // or started, and nobody may write to it until that is over.
  av::ScopedFileHandle checked;
  if ((registers || runs) && !copy_left_out) {
    const DWORD error = HoldCheckedPayload(place.hPayloadModule, row.nResourceId, place.strTargetPath, &checked);
    if (error != ERROR_SUCCESS) {
      *failure = InstallFailure::Because(FailureReason::kDigestMismatch, error, name);
      return false;
    }
  }
  // Also when the copy was left out, so that an up-to-date control is
  // registered again; a failed registration is not reported.
  if (registers && place.pJournal != nullptr) {
    const DWORD error = place.pJournal->RecordRegistration(name);
    if (error != ERROR_SUCCESS) {
      *failure = InstallFailure::SystemError(error, name);
      return false;
    }
  }
  if (registers) {
    log(name + (RegisterComServer(place.strTargetFolder, place.strTargetPath) == 1 ? L": registered"
                                                                                : L": registration failed"));
  }
  if (runs) {
    bool restart_required = false;
    const InstallFailure runtime =
        EnsureVcRuntime(place.strTargetPath, place.strPrivateFolder, &restart_required);
    if (runtime.Failed()) {
      *failure = runtime;
      return false;
    }
    if (restart_required) {
      if (place.pbRestartRequired != nullptr) *place.pbRestartRequired = true;
      log(name + L": the runtime is installed; Windows must restart to complete it");
    } else {
      log(name + L": the runtime is present");
    }
  }
  checked.Reset();
  if (row.nKind & FILE_KIND_PLUGIN_REGISTRATION) {
    const DWORD error = RecordNewPluginKeys(place.pJournal);
    if (error != ERROR_SUCCESS) {
      *failure = InstallFailure::SystemError(error, name);
      return false;
    }
    WritePluginKeys();
    DeleteTargetFile(place.strTargetPath);
    WritePluginPaths(place.strProgramFiles);
    log(L"browser plug-in keys written");
  }
  return true;
}

void RecordInstalledProduct(const std::wstring& install_directory, const UninstallTexts& texts, DWORD size_kib) {
  if (IsUninstallEntryPresent() == 0) AddSharedDllReferences(install_directory);
  WriteUninstallEntry(install_directory, texts, size_kib);
}
