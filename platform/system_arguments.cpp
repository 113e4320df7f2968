#include "platform/system_arguments.h"

#include <shellapi.h>

#include "platform/scoped_handle.h"

namespace {

bool IsSeparator(wchar_t c) { return c == L' ' || c == L'\t'; }

// Where each argument stands, by the same scan the system's splitter makes:
// the program path ends at its closing quote or at a blank; after it, blanks
// outside quotes separate, a quote preceded by an odd number of backslashes
// is literal, and quotes in a row count by threes.
std::vector<std::pair<size_t, size_t>> ArgumentStretches(const std::wstring& line) {
  std::vector<std::pair<size_t, size_t>> stretches;
  size_t at = 0;
  const size_t size = line.size();
  if (size == 0) return stretches;
  if (line[0] == L'"') {
    for (++at; at < size;) {
      if (line[at++] == L'"') break;
    }
  } else {
    while (at < size && !IsSeparator(line[at])) ++at;
  }
  stretches.emplace_back(0, at);
  while (at < size && IsSeparator(line[at])) ++at;
  size_t begin = at;
  int quotes = 0;
  int backslashes = 0;
  while (at < size) {
    const wchar_t c = line[at];
    if (IsSeparator(c) && quotes == 0) {
      stretches.emplace_back(begin, at);
      while (at < size && IsSeparator(line[at])) ++at;
      begin = at;
      backslashes = 0;
    } else if (c == L'\\') {
      ++backslashes;
      ++at;
    } else if (c == L'"') {
      if (backslashes % 2 == 0) ++quotes;
      ++at;
      backslashes = 0;
      while (at < size && line[at] == L'"') {
        ++quotes;
        ++at;
      }
      quotes %= 3;
      if (quotes == 2) quotes = 0;
    } else {
      backslashes = 0;
      ++at;
    }
  }
  if (begin < size) stretches.emplace_back(begin, size);
  return stretches;
}

// The system's reading of `line`, or false when it has none.
bool SystemArguments(const std::wstring& line, std::vector<std::wstring>* texts) {
  int count = 0;
  LPWSTR* argv = ::CommandLineToArgvW(line.c_str(), &count);
  if (argv == nullptr) return false;
  const av::ScopedLocalMemory owner(argv);
  texts->assign(argv, argv + count);
  return true;
}

}  // namespace

DWORD SplitCommandArguments(const std::wstring& line, std::vector<CommandArgument>* arguments) {
  arguments->clear();
  // The text stops at its first null, as the system's would.
  const std::wstring text(line.c_str());
  if (text.size() > COMMAND_LINE_MAX_CHARS) return ERROR_INVALID_COMMAND_LINE;
  if (text.empty()) return ERROR_SUCCESS;
  std::vector<std::wstring> system;
  if (!SystemArguments(text, &system)) return ERROR_INVALID_COMMAND_LINE;
  const auto stretches = ArgumentStretches(text);
  if (stretches.size() != system.size()) return ERROR_INVALID_COMMAND_LINE;
  for (size_t i = 0; i < stretches.size(); ++i) {
    CommandArgument argument;
    argument.strText = system[i];
    argument.nBegin = stretches[i].first;
    argument.nEnd = stretches[i].second;
    // Each stretch read alone (after a stand-in program path) must give the
    // same argument: then the stretches are exactly where the system split.
    if (i > 0) {
      std::vector<std::wstring> alone;
      const std::wstring part = L"p " + text.substr(argument.nBegin, argument.nEnd - argument.nBegin);
      if (!SystemArguments(part, &alone) || alone.size() != 2 || alone[1] != system[i]) {
        return ERROR_INVALID_COMMAND_LINE;
      }
    }
    arguments->push_back(std::move(argument));
  }
  return ERROR_SUCCESS;
}
