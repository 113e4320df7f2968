// The processes running now, as the system lists them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct RunningProcess {
  DWORD id;
  std::wstring name;  // the program's file name, without its folder
};

// Every process the system lists, in the system's order. Empty when the
// system would not list them.
std::vector<RunningProcess> ListRunningProcesses();
