#include "platform/older_options.h"

#include <cwctype>
#include <vector>
#include <wchar.h>

namespace {

// What NextToken reads from between calls; shared by the whole process.
struct SavedTokens {
  std::wstring text;
  size_t position = 0;
};

SavedTokens& SavedSource() {
  static SavedTokens source;
  return source;
}

std::wstring Trim(const std::wstring& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::iswspace(text[begin])) ++begin;
  while (end > begin && std::iswspace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::wstring ToLower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

void StorePair(OptionMap* map, const std::wstring& key, const std::wstring& value) {
  if (EqualsNoCase(key, L"/S")) {
    (*map)[key] = L"FALSE";
    return;
  }
  if (key.empty() || value.empty()) return;
  if (EqualsNoCase(key, L"-K") || EqualsNoCase(key, L"-X") || EqualsNoCase(key, L"-US")) {
    (*map)[key] = value;
  }
}

}  // namespace

bool EqualsNoCase(const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) == 0; }

int NextToken(const std::wstring& source, std::wstring* token) {
  SavedTokens& saved = SavedSource();
  if (!source.empty()) {
    saved.text = source;
    saved.position = 0;
  }
  bool quoted = false;
  while (saved.position < saved.text.size()) {
    const wchar_t c = saved.text[saved.position++];
    if (c == L'"' || c == L'\'') {
      quoted = !quoted;
    } else if (c == L' ' && !quoted) {
      return 1;
    } else {
      *token += c;
    }
  }
  return token->empty() ? 0 : 1;
}

namespace {

// The tokens of `command_line` as ParseCommandLine pairs them: the program
// path skipped, then key, value, key, value; after a skipped path a last key
// gets an empty value. None for an empty or over-long line.
std::vector<std::pair<std::wstring, std::wstring>> ReadPairs(const std::wstring& command_line) {
  std::vector<std::pair<std::wstring, std::wstring>> pairs;
  // The text stops at its first null, as a C string would.
  const std::wstring line(command_line.c_str());
  if (line.empty() || line.size() >= COMMAND_LINE_CAPACITY) return pairs;
  std::vector<std::wstring> tokens;
  std::wstring token;
  int more = NextToken(line, &token);
  token = Trim(token);
  while (more == 1) {
    if (!token.empty()) tokens.push_back(token);
    token.clear();
    more = NextToken(std::wstring(), &token);
    token = Trim(token);
  }
  if (tokens.empty()) return pairs;
  const bool path_skipped = ToLower(tokens[0]).find(L".exe") != std::wstring::npos;
  size_t i = path_skipped ? 1 : 0;
  for (; i + 1 < tokens.size(); i += 2) pairs.emplace_back(tokens[i], tokens[i + 1]);
  // After a skipped program path a last key without a value still counts.
  if (path_skipped && i < tokens.size()) pairs.emplace_back(tokens[i], std::wstring());
  return pairs;
}

}  // namespace

int ParseCommandLine(OptionMap* map, const std::wstring& command_line) {
  for (const auto& [key, value] : ReadPairs(command_line)) StorePair(map, key, value);
  return 1;
}

std::vector<std::wstring> UnusedOptions(const std::wstring& command_line) {
  std::vector<std::wstring> unused;
  for (const auto& [key, value] : ReadPairs(command_line)) {
    const bool used = key == L"/S" || ((key == L"-US" || key == L"-K" || key == L"-X") && !value.empty());
    if (!used) unused.push_back(value.empty() ? key : key + L' ' + value);
  }
  return unused;
}

std::vector<std::pair<std::wstring, std::wstring>> KeysTakenAsValues(const std::wstring& command_line) {
  std::vector<std::pair<std::wstring, std::wstring>> taken;
  for (const auto& pair : ReadPairs(command_line)) {
    for (const wchar_t* key : {L"/S", L"-US", L"-K", L"-X"}) {
      if (EqualsNoCase(pair.second, key)) {
        taken.push_back(pair);
        break;
      }
    }
  }
  return taken;
}
