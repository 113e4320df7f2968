// What the command line asks of a run as a whole.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/older_options.h"
#include "setupinfo/shortcut_refresh.h"

struct RunOptions {
  int bAskUser = 1;         // 0 with "/S": no question about updating or reinstalling
  bool bQuiet = false;      // "/QUIET": no window, no message box, no pacing
  bool bPassive = false;    // "/PASSIVE" without "/QUIET": the window shows the progress, asks nothing, ends by itself
  bool bHelp = false;       // "/?", "/h" or "/help" (also with "-"): the switches are shown, nothing installed
  std::wstring strLogPath;  // "/LOG path": the install log, or empty
  // The options that have no effect, as written, for the log.
  std::vector<std::wstring> unusedOptions;
  // Older options whose value is itself an older key, (key, value) as
  // written: "/S -US true" reads "-US" as the value of "/S", for the log.
  std::vector<std::pair<std::wstring, std::wstring>> keysTakenAsValues;

  // Whether nobody is asked anything and no message box waits for a press:
  // "/QUIET" and "/PASSIVE" answer every question alike.
  bool AsksNothing() const { return bQuiet || bPassive; }
  // The older options ("/S", "-US", "-K", "-X") as their tokenizer read
  // them from the line without the switches read here.
  OptionMap olderOptions;
  // What a completed run's shortcut refresh is asked for ("-US", "-K", "-X").
  ShortcutRefreshOptions shortcuts;
  // ERROR_INVALID_COMMAND_LINE when the line cannot be read as it must be:
  // the system's splitter fails, "/LOG" has no path or stands twice (no log
  // is then written: which one was meant is not known), or the older options
  // stand in a line too long for their tokenizer. The run then changes nothing.
  DWORD dwError = ERROR_SUCCESS;
};

// Reads the whole line once: "/QUIET", "/PASSIVE", "/LOG path" and the help
// switches by the system's rules for arguments, anywhere on the line and in
// any letter case; the rest by the older tokenizer, unchanged. With both
// "/QUIET" and "/PASSIVE", "/QUIET" wins: no window.
RunOptions ReadRunOptions(const std::wstring& command_line);
