// What the command line asks of a run as a whole.
#pragma once

#include <windows.h>

#include <string>

struct RunOptions {
  int bAskUser = 1;         // 0 with "/S": no question about updating or reinstalling
  bool bQuiet = false;      // "/QUIET": no window, no message box, no pacing
  std::wstring strLogPath;  // "/LOG path": the install log, or empty
  // The line without "/QUIET" and "/LOG path", for the older options ("/S",
  // "-US", "-K", "-X") and their tokenizer.
  std::wstring strOptionsLine;
  // ERROR_INVALID_COMMAND_LINE when the line cannot be read as it must be:
  // the system's splitter fails, "/LOG" has no path, or the older options
  // stand in a line too long for their tokenizer. The run then changes nothing.
  DWORD dwError = ERROR_SUCCESS;
};

// "/QUIET" and "/LOG path" are read by the system's rules for arguments,
// anywhere on the line and in any letter case; the rest goes to the older
// tokenizer unchanged.
RunOptions ReadRunOptions(const std::wstring& command_line);
