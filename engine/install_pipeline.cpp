#include "engine/install_pipeline.h"

#include "engine/file_version.h"
#include "engine/follow_up_steps.h"
#include "engine/install_file_table.h"
#include "engine/payload_extraction.h"
#include "engine/rollback_journal.h"
#include "engine/target_replacement.h"
#include "platform/error_text.h"
#include "platform/number_text.h"
#include "process/files_in_use.h"
#include "platform/file_system.h"
#include "platform/os_info.h"
#include "platform/system_folders.h"

namespace {

using LogFunction = std::function<void(const std::wstring&)>;

std::wstring VersionOf(const std::wstring& folder, const wchar_t* name) {
  std::wstring text;
  GetFileVersionText(folder, name, &text);
  return text.empty() ? L"none" : text;
}

// Whether the row's install rule lets its file be put in place. Sets
// *copy_left_out when the version rule keeps the installed file; returns
// false when the row is to be skipped altogether. Logs the decision.
bool ApplyInstallRule(const InstallFileEntry& row, const std::wstring& payload_folder,
                      const std::wstring& target_folder, const std::wstring& payload_path,
                      const std::wstring& target_path, bool* copy_left_out, const LogFunction& log) {
  const std::wstring name = row.pszFileName;
  const InstallRule rule = DecodeAction(row.pszAction).rule;
  if (rule == InstallRule::kNewerVersion || rule == InstallRule::kNewerVersionAndTime) {
    if (IsNewerVersion(payload_folder, row.pszFileName, target_folder, row.pszFileName) != 1) {
      log(name + L": kept, installed version " + VersionOf(target_folder, row.pszFileName) +
          L", payload " + VersionOf(payload_folder, row.pszFileName));
      *copy_left_out = true;
      return true;
    }
  }
  if (rule == InstallRule::kNewerTime || rule == InstallRule::kNewerVersionAndTime) {
    if (IsNewerFileTime(payload_path, target_path) != 1) {
      log(name + L": skipped, the installed file is as new as the payload");
      return false;
    }
  }
  if (rule == InstallRule::kOsCondition && GetOSName() != row.pszCondition) {
    log(name + L": skipped, needs " + row.pszCondition + L", this system is " + GetOSName());
    return false;
  }
  return true;
}

// Creates the install directory where it is missing and opens the journal,
// which names the folders made here so that a rollback removes them again.
// Called before the run's first change, so that a run stopped before it
// leaves no trace; once the journal is open (a later row, or a later run of
// the same process), it does nothing.
DWORD PrepareInstallDirectory(InstallFileRows table, const InstallPipelineContext& context) {
  if (context.pJournal != nullptr && context.pJournal->IsOpen()) return ERROR_SUCCESS;
  const std::wstring install_directory = GetInstallDirectory(context.strProgramFiles);
  std::vector<std::wstring> created;  // outermost first
  for (std::wstring folder = install_directory; folder.size() > context.strProgramFiles.size();
       folder.resize(folder.rfind(L'\\'))) {
    if (PathExists(folder)) break;
    created.insert(created.begin(), folder);
  }
  if (!created.empty() && (!CreateDirectoryTree(install_directory) || !PathExists(install_directory))) {
    return ERROR_PATH_NOT_FOUND;
  }
  if (context.pJournal == nullptr) return ERROR_SUCCESS;
  DWORD error = context.pJournal->Open(install_directory, created);
  // How every target stands before the run, in one flush: each row's
  // keeping is then one link, without a flush of its own.
  std::vector<std::wstring> names;
  for (const InstallFileEntry& row : table) {
    if (DecodeAction(row.pszAction).bHandled) names.push_back(row.pszFileName);
  }
  if (error == ERROR_SUCCESS) error = context.pJournal->RecordIntents(names);
  return error;
}

// How the row's installed file is kept: a second name in the rollback
// folder before the replacement, and the target itself renamed there where
// every rename over it is refused.
TargetKeeping RowKeeping(const InstallFileEntry& row, const InstallPipelineContext& context) {
  TargetKeeping keeping;
  if (context.pJournal == nullptr) return keeping;
  RollbackJournal* journal = context.pJournal;
  const std::wstring name = row.pszFileName;
  keeping.keep_installed = [journal, name] { return journal->KeepTarget(name); };
  keeping.set_aside = [journal, name] { return journal->SetTargetAside(name); };
  return keeping;
}

// What the log adds to "installed" for the way the file went in.
std::wstring WayText(ReplacementWay way) {
  switch (way) {
    case ReplacementWay::kOverOpenTarget:
      return L", replacing the earlier file that other programs have open";
    case ReplacementWay::kSetAside:
      return L", after the earlier file, open or loaded in another program, was set aside";
    default:
      return std::wstring();
  }
}

// The programs that have the row's target loaded, as the files-in-use scan
// sees them ("name.exe ( PID: 12 )", comma-separated); empty where none is
// seen (a program that only has the file open, or one the scan cannot read).
std::wstring ProgramsUsing(const InstallFileEntry& row) {
  InUseProcessMap found;
  FindProcessesUsingTargets({{row.pszFileName, row.pszSubPath}}, &found);
  std::wstring programs;
  for (const auto& [pid, name] : found) {
    if (!programs.empty()) programs += L", ";
    programs += name + L" ( PID: " + av::DecimalText(static_cast<int>(pid)) + L" )";
  }
  return programs;
}

// Puts row `row`'s file in place where its rule says so and runs its
// follow-up steps. True to go on with the next row; false with *failure
// saying why the run stops.
bool InstallRow(InstallFileRows table, InstallFileEntry& row, const InstallPipelineContext& context,
               InstallFailure* failure, const LogFunction& log) {
  const std::wstring& payload_folder = context.strPayloadFolder;
  FollowUpPlace place;
  place.strTargetFolder = context.strProgramFiles + L'\\' + row.pszSubPath;
  place.strTargetPath = place.strTargetFolder + L'\\' + row.pszFileName;
  place.strProgramFiles = context.strProgramFiles;
  place.strPrivateFolder = payload_folder;
  place.hPayloadModule = context.hPayloadModule;
  place.pJournal = context.pJournal;
  place.pbRestartRequired = context.pbRestartRequired;
  const std::wstring payload_path = payload_folder + row.pszFileName;
  bool copy_left_out = false;
  if (!ApplyInstallRule(row, payload_folder, place.strTargetFolder, payload_path, place.strTargetPath,
                        &copy_left_out, log)) {
    return true;
  }
  // The row changes something from here on.
  const DWORD prepared = PrepareInstallDirectory(table, context);
  if (prepared != ERROR_SUCCESS) {
    *failure = InstallFailure::SystemError(prepared);
    return false;
  }
  if (!PathExists(place.strTargetFolder)) CreateDirectoryTree(place.strTargetFolder);
  if (copy_left_out) {
    // A copy that a run ended between its flush and its move left behind.
    ::DeleteFileW(ReplacementPath(place.strTargetPath).c_str());
  } else {
    ReplacementWay way = ReplacementWay::kNotReplaced;
    // The private copy serves this row alone: it is moved into place where
    // it can be.
    const DWORD error = ReplaceTargetFile(payload_path, place.strTargetPath, RowKeeping(row, context),
                                          SourceUse::kMoved, &way);
    if (error != ERROR_SUCCESS) {
      row.nResult = -1;
      *failure = way == ReplacementWay::kRefusedAsInUse
                     ? InstallFailure::InUse(error, row.pszFileName, ProgramsUsing(row))
                     : InstallFailure::SystemError(error, row.pszFileName);
      return false;
    }
    log(std::wstring(row.pszFileName) + L": installed" + WayText(way));
  }
  const bool went_on = RunFollowUpSteps(row, place, copy_left_out, failure, log);
  if (went_on) row.nResult = 1;
  // A runtime still missing after its package ran leaves its row unjudged.
  if (!went_on && failure->reason != FailureReason::kRuntimeMissing) row.nResult = -1;
  return went_on;
}

// Ends the journal of a run whose files are all in place: the kept files go.
// A journal that cannot say so fails the run, which is then put back.
InstallFailure CommitJournal(const InstallPipelineContext& context, const LogFunction& log) {
  // No journal, or a run that changed nothing.
  if (context.pJournal == nullptr || !context.pJournal->IsOpen()) return InstallFailure();
  const DWORD error = context.pJournal->Commit(log);
  if (error == ERROR_SUCCESS) return InstallFailure();
  if (context.pJournal->IsOpen()) return InstallFailure::SystemError(error);
  // "complete" is on disk: what is left goes at a later start or the restart.
  log(L"rollback journal: the clean-up stopped, " + FormatErrorDetail(error));
  return InstallFailure();
}

// The size in KiB, rounded up, of the product's files where the table puts
// them, as they are now: what Add/Remove Programs shows for the product.
DWORD InstalledSizeKiB(InstallFileRows table, const std::wstring& program_files) {
  ULONGLONG bytes = 0;
  for (const InstallFileEntry& row : table) {
    if (!DecodeAction(row.pszAction).bHandled) continue;
    const std::wstring target = program_files + L'\\' + row.pszSubPath + L'\\' + row.pszFileName;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      continue;
    }
    bytes += (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }
  const ULONGLONG kib = (bytes + 1023) / 1024;
  return kib > MAXDWORD ? MAXDWORD : static_cast<DWORD>(kib);
}

}  // namespace

InstallFailure RunInstallPipeline(InstallFileRows table, const InstallPipelineContext& context) {
  const LogFunction log = [&context](const std::wstring& text) {
    if (context.log) context.log(text);
  };
  // Every path copied, loaded or started below is built on these two; a
  // relative one would resolve against the current (download) folder.
  if (!IsLocalAbsolutePath(context.strPayloadFolder) || !IsLocalAbsolutePath(context.strProgramFiles)) {
    return InstallFailure::SystemError(ERROR_PATH_NOT_FOUND);
  }
  for (size_t i = 0; i < table.size(); ++i) {
    InstallFileEntry& row = table[i];
    if (!DecodeAction(row.pszAction).bHandled) continue;
    ::Sleep(context.dwRowPauseMs);
    if (context.pbCancel != nullptr && *context.pbCancel != 0) {
      const bool session_ending = context.pbSessionEnding != nullptr && *context.pbSessionEnding;
      return InstallFailure::Because(session_ending ? FailureReason::kSessionEnding : FailureReason::kCancelled);
    }
    if (context.showFileProgress) context.showFileProgress(static_cast<int>(i));
    InstallFailure failure;
    if (!InstallRow(table, row, context, &failure, log)) return failure;
  }
  // The journal says the run completed before the product is recorded: a
  // run ended in between leaves the whole new engine, which the next run
  // records, never the earlier files under a record of the new version.
  const InstallFailure committed = CommitJournal(context, log);
  if (committed.Failed()) return committed;
  RecordInstalledProduct(GetInstallDirectory(context.strProgramFiles), context.uninstallTexts,
                         InstalledSizeKiB(table, context.strProgramFiles));
  log(L"product recorded: uninstall entry and shared-DLL counts");
  return InstallFailure();
}
