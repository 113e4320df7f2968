// What the command line asks of a run as a whole.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct RunOptions {
  int bAskUser = 1;         // 0 with "/S": no question about updating or reinstalling
  bool bQuiet = false;      // "/QUIET": no window, no message box, no pacing
  bool bPassive = false;    // "/PASSIVE": the window shows the progress, asks nothing, ends by itself
  bool bHelp = false;       // "/?", "/h" or "/help" (also with "-"): the switches are shown, nothing installed
  std::wstring strLogPath;  // "/LOG path": the install log, or empty
  // The options that have no effect, as written, for the log.
  std::vector<std::wstring> unusedOptions;

  // Whether nobody is asked anything and no message box waits for a press:
  // "/QUIET" and "/PASSIVE" answer every question alike.
  bool AsksNothing() const { return bQuiet || bPassive; }
  // The line without the switches read here, for the older options ("/S",
  // "-US", "-K", "-X") and their tokenizer.
  std::wstring strOptionsLine;
  // ERROR_INVALID_COMMAND_LINE when the line cannot be read as it must be:
  // the system's splitter fails, "/LOG" has no path, or the older options
  // stand in a line too long for their tokenizer. The run then changes nothing.
  DWORD dwError = ERROR_SUCCESS;
};

// "/QUIET", "/PASSIVE", "/LOG path" and the help switches are read by the
// system's rules for arguments, anywhere on the line and in any letter case;
// the rest goes to the older tokenizer unchanged.
RunOptions ReadRunOptions(const std::wstring& command_line);
