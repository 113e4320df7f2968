// What the command line asks of a run as a whole.
#pragma once

#include <string>

struct RunOptions {
  int bAskUser = 1;         // 0 with "/S": no question about updating or reinstalling
  bool bQuiet = false;      // "/QUIET": no window, no message box, no pacing
  std::wstring strLogPath;  // "/LOG path": the install log, or empty
};

RunOptions ReadRunOptions(const std::wstring& command_line);
