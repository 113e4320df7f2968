#include "shell/run_options.h"

#include <vector>

#include "platform/system_arguments.h"
#include "platform/older_options.h"
#include "shell/preinstall_checks.h"

namespace {

// Keys of the unattended options, any letter case.
constexpr wchar_t OPTION_QUIET[] = L"/QUIET";
constexpr wchar_t OPTION_PASSIVE[] = L"/PASSIVE";
constexpr wchar_t OPTION_LOG[] = L"/LOG";

bool IsHelpSwitch(const std::wstring& text) {
  for (const wchar_t* key : {L"/?", L"/H", L"/HELP", L"-?", L"-H", L"-HELP"}) {
    if (EqualsNoCase(text, key)) return true;
  }
  return false;
}

bool IsOlderOption(const std::wstring& text) {
  for (const wchar_t* key : {L"/S", L"-US", L"-K", L"-X"}) {
    if (EqualsNoCase(text, key)) return true;
  }
  return false;
}

// When the line cannot be split, whether it might still ask for quiet: a run
// that may have been asked for no window must not show one.
bool MentionsQuiet(const std::wstring& line) {
  for (size_t at = 0; at + 6 <= line.size(); ++at) {
    if (EqualsNoCase(line.substr(at, 6), OPTION_QUIET)) return true;
  }
  return false;
}

}  // namespace

RunOptions ReadRunOptions(const std::wstring& command_line) {
  RunOptions run;
  std::vector<CommandArgument> arguments;
  if (SplitCommandArguments(command_line, &arguments) != ERROR_SUCCESS) {
    run.bQuiet = MentionsQuiet(command_line);
    run.dwError = ERROR_INVALID_COMMAND_LINE;
    return run;
  }
  std::vector<std::pair<size_t, size_t>> taken;  // stretches of the unattended options
  bool older_options = false;
  bool logs_twice = false;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const CommandArgument& argument = arguments[i];
    size_t end = argument.nEnd;
    if (EqualsNoCase(argument.strText, OPTION_QUIET)) {
      run.bQuiet = true;
    } else if (EqualsNoCase(argument.strText, OPTION_PASSIVE)) {
      run.bPassive = true;
    } else if (IsHelpSwitch(argument.strText)) {
      run.bHelp = true;
    } else if (EqualsNoCase(argument.strText, OPTION_LOG)) {
      if (i + 1 >= arguments.size() || arguments[i + 1].strText.empty()) {
        run.dwError = ERROR_INVALID_COMMAND_LINE;
        continue;
      }
      if (!run.strLogPath.empty()) {
        run.dwError = ERROR_INVALID_COMMAND_LINE;
        logs_twice = true;
      }
      run.strLogPath = arguments[++i].strText;
      end = arguments[i].nEnd;
    } else {
      older_options = older_options || IsOlderOption(argument.strText);
      continue;
    }
    taken.emplace_back(argument.nBegin, end);
  }
  // Taken out from the back, so that the older tokenizer pairs the rest as if
  // the unattended options were never there.
  std::wstring rest(command_line.c_str());
  for (auto stretch = taken.rbegin(); stretch != taken.rend(); ++stretch) {
    rest.erase(stretch->first, stretch->second - stretch->first);
  }
  if (older_options && rest.size() >= COMMAND_LINE_CAPACITY) run.dwError = ERROR_INVALID_COMMAND_LINE;
  ParseCommandLine(&run.olderOptions, rest);
  run.bAskUser = AskUserFromOptions(run.olderOptions);
  run.shortcuts = ReadShortcutRefreshOptions(run.olderOptions);
  run.unusedOptions = UnusedOptions(rest);
  run.keysTakenAsValues = KeysTakenAsValues(rest);
  // Quiet means no window at all; passive would show one.
  if (run.bQuiet) run.bPassive = false;
  // Two logs: which one the caller meant is not known, so neither is written.
  if (logs_twice) run.strLogPath.clear();
  return run;
}
