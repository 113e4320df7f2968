// Where the install log may not be: the places the run itself changes.
#pragma once

#include <windows.h>

#include <string>

// The places a run changes, each by its real (final) path where it exists.
struct RunPlaces {
  // The install folder (its rollback folders and journal included), or its
  // path as named when it does not exist yet; no trailing backslash.
  std::wstring strInstallFolder;
  // The temporary folder whose "AvSetup-" folders are the run's private
  // folders (payload copies, the runtime package's unpack folder, shortcuts
  // being made); no trailing backslash, empty when there is none.
  std::wstring strTempFolder;
};

// The places of this run: the install folder below `program_files` and the
// temporary folder, each resolved through a handle to where it really is,
// so that a short name or a link leading there is recognised.
RunPlaces FindRunPlaces(const std::wstring& program_files);

// Whether a log named `name` in the folder whose final path is `folder` (as
// InstallLog::Open gives it) stays clear of `places`: ERROR_SUCCESS, or
// ERROR_BAD_PATHNAME when the folder is the install folder or lies below
// it, is a private folder or lies below one, or the file is a shell link
// (".lnk"), which the shortcut refresh may replace. Letter case aside.
DWORD CheckLogPlace(const RunPlaces& places, const std::wstring& folder, const std::wstring& name);
