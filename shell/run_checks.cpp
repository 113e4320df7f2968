#include "shell/run_checks.h"

#include <string>

#include "engine/install_session.h"
#include "framework/ui_text.h"
#include "platform/file_system.h"
#include "platform/install_log.h"
#include "platform/private_folder.h"
#include "platform/system_folders.h"
#include "resources/resource.h"
#include "shell/preinstall_checks.h"
#include "shell/run_person.h"

bool CheckBeforeRun(InstallSession& session, const RunOptions& options, bool answers, InstallLog* log, HWND owner) {
  PreinstallUi ui(owner);
  ui.bQuiet = !answers;
  ui.pLog = log;
  const int administrator = CheckAdministrator();
  if (log != nullptr) log->Write(administrator == 1 ? L"administrator: yes" : L"administrator: no");
  if (administrator != 1) {
    ShowPreinstallMessage(LoadResString(IDS_NEED_ADMIN), MB_OK | MB_ICONINFORMATION, ui);
    session.EndBeforeRun(InstallEndState::kNotAdministrator);
    return false;
  }
  // Private folders of runs that were ended midway go at every start, also
  // one that refuses below.
  RemoveStalePayloadFolders(GetTempFolder());
  const std::wstring program_files = GetProgramFilesFolder(owner);
  // A run that was ended before it completed is put back first, so that the
  // checks below see the installation as it was before that run.
  std::wstring not_restored;
  const DWORD recovered = session.RecoverInterruptedRun(program_files, &not_restored);
  if (recovered != ERROR_SUCCESS) {
    ShowPreinstallMessage(RollbackFailureText(recovered, not_restored), MB_OK | MB_ICONERROR, ui);
    return false;
  }
  // A run where nobody answers asks nothing and goes ahead, as "/S".
  const int ask_user = answers ? options.bAskUser : 0;
  InstallEndState refused = InstallEndState::kNotStarted;
  if (CheckInstalledVersion(ui, ask_user, &refused) != 1) {
    session.EndBeforeRun(refused);
    return false;
  }
  const DiskSpaceResult space = CheckDiskSpace(ui, program_files);
  if (space.nResult != 1) {
    session.EndBeforeRun(space.bDetermined ? InstallEndState::kNotEnoughSpace : InstallEndState::kSpaceUnknown);
    return false;
  }
  return true;
}
