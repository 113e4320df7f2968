// The command line read by the system's rules for arguments
// (CommandLineToArgvW): only double quotes group, backslashes escape them.
// Deployment tools write the unattended options this way.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// One argument: its text as the system reads it, and the stretch
// [nBegin, nEnd) of the line that holds it, quotes included.
struct CommandArgument {
  std::wstring strText;
  size_t nBegin = 0;
  size_t nEnd = 0;
};

// Longest command line the system passes to a process, terminator excluded.
inline constexpr size_t COMMAND_LINE_MAX_CHARS = 32767;

// Splits `line` (program path first) into its arguments. ERROR_SUCCESS, or
// ERROR_INVALID_COMMAND_LINE when the line is longer than the system allows
// or its stretches do not read back as the system's own arguments.
DWORD SplitCommandArguments(const std::wstring& line, std::vector<CommandArgument>* arguments);
