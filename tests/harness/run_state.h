// What the steps of one scenario run share: its variables, the programs it
// started, the files it holds and the default time limit of its waits.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "platform/scoped_handle.h"

namespace harness {

using Args = std::vector<std::wstring>;

struct StartedProcess {
  std::wstring name;  // as the scenario calls it
  av::ScopedHandle handle;
  DWORD id = 0;
  std::wstring log;  // the install log it was given with /LOG, if any
  // The largest peak working set the system reported while wait-exit
  // waited for the process; 0 when none was read.
  SIZE_T peak_working_set = 0;
  bool Running() const { return ::WaitForSingleObject(handle.Get(), 0) == WAIT_TIMEOUT; }
};

struct RunState {
  RunState();   // defines the built-in variables
  ~RunState();  // ends every process still running (exit code 1) and prints it

  // A value that is a host path ("/...") is kept as its Wine path.
  void Define(const std::wstring& name, const std::wstring& value);

  // Replaces every ${NAME}; false with `detail` set for an unknown one.
  bool Expand(const std::wstring& word, std::wstring* expanded, std::wstring* detail) const;

  // The latest process started as `name` (a name may be reused once its
  // process has ended), or null with `detail` set.
  StartedProcess* FindProcess(const std::wstring& name, std::wstring* detail);

  // The optional time limit args[index] in milliseconds; `timeout_ms` when
  // the step leaves it out.
  bool WaitLimit(const Args& args, size_t index, DWORD* ms, std::wstring* detail) const;

  std::map<std::wstring, std::wstring> variables;
  std::vector<StartedProcess> processes;
  std::map<std::wstring, av::ScopedFileHandle> held_files;  // by Wine path
  std::map<std::wstring, av::ScopedHandle> held_mutexes;    // by name, owned by the main thread
  DWORD timeout_ms = 60000;
};

// Runs one step on its expanded arguments (the step's name left out); sets
// `detail` to what it saw, which is printed on success and on failure.
using StepHandler = bool (*)(RunState& run, const Args& args, std::wstring* detail);

}  // namespace harness
