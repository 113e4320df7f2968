// The processes running now, as the system lists them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/scoped_handle.h"

struct RunningProcess {
  DWORD id;
  std::wstring name;  // the program's file name, without its folder
};

// Every process the system lists, in the system's order. Empty when the
// system would not list them.
std::vector<RunningProcess> ListRunningProcesses();

// The name after the last backslash of `path`: a program's or module's file
// name without its folder.
std::wstring FileNameOf(const std::wstring& path);

// A toolhelp snapshot (CreateToolhelp32Snapshot with `flags`), taken again
// while the system answers ERROR_BAD_LENGTH, as it does now and then while
// the process loads or unloads modules; the documented remedy. Empty, with
// the error in GetLastError, when it cannot be taken.
av::ScopedFileHandle TakeSnapshot(DWORD flags, DWORD process_id);
