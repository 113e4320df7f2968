#include "shell/run_options.h"

#include "platform/command_line.h"
#include "shell/preinstall_checks.h"

RunOptions ReadRunOptions(const std::wstring& command_line) {
  OptionMap options;
  ParseCommandLine(&options, command_line);
  RunOptions run;
  run.bAskUser = AskUserFromCommandLine(command_line);
  run.bQuiet = options.count(OPTION_QUIET) != 0;
  const auto log = options.find(OPTION_LOG);
  if (log != options.end()) run.strLogPath = log->second;
  return run;
}
