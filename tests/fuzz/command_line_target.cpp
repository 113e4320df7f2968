#include "tests/fuzz/command_line_target.h"

#include <windows.h>

#include <cstdio>
#include <cwctype>
#include <utility>
#include <vector>

#include "platform/older_options.h"

namespace avfuzz {

namespace {

// A token as the documented reading gives it: quotes toggle a quoted
// stretch and are dropped, an unquoted U+0020 ends the token.
struct ModelToken {
  std::wstring strText;
  int nResult;
};

std::vector<ModelToken> ModelTokens(const std::wstring& source) {
  std::vector<ModelToken> tokens;
  size_t position = 0;
  for (;;) {
    ModelToken token{std::wstring(), 0};
    bool quoted = false;
    bool ended_by_blank = false;
    while (position < source.size() && !ended_by_blank) {
      const wchar_t c = source[position++];
      if (c == L'"' || c == L'\'') {
        quoted = !quoted;
      } else if (c == L' ' && !quoted) {
        ended_by_blank = true;
      } else {
        token.strText += c;
      }
    }
    token.nResult = (ended_by_blank || !token.strText.empty()) ? 1 : 0;
    tokens.push_back(token);
    if (token.nResult == 0 || (!ended_by_blank && position >= source.size())) return tokens;
  }
}

std::wstring ModelTrim(const std::wstring& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::iswspace(text[begin])) ++begin;
  while (end > begin && std::iswspace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool IsKey(const std::wstring& key, const wchar_t* name) { return _wcsicmp(key.c_str(), name) == 0; }

using ModelPairs = std::vector<std::pair<std::wstring, std::wstring>>;

// The key and value pairs that the documented algorithm reads from
// `command_line`, in order.
ModelPairs ModelReadPairs(const std::wstring& command_line) {
  ModelPairs pairs;
  const std::wstring line(command_line.c_str());
  if (line.empty() || line.size() >= COMMAND_LINE_CAPACITY) return pairs;
  std::vector<std::wstring> tokens;
  for (const ModelToken& token : ModelTokens(line)) {
    const std::wstring trimmed = ModelTrim(token.strText);
    if (token.nResult == 1 && !trimmed.empty()) tokens.push_back(trimmed);
  }
  if (tokens.empty()) return pairs;
  std::wstring first = tokens[0];
  for (wchar_t& c : first) c = static_cast<wchar_t>(std::towlower(c));
  const bool skipped = first.find(L".exe") != std::wstring::npos;
  for (size_t i = skipped ? 1 : 0; i < tokens.size(); i += 2) {
    const bool has_value = i + 1 < tokens.size();
    if (!has_value && !skipped) break;
    pairs.emplace_back(tokens[i], has_value ? tokens[i + 1] : std::wstring());
  }
  return pairs;
}

bool IsOlderKey(const std::wstring& text) {
  return IsKey(text, L"/S") || IsKey(text, L"-US") || IsKey(text, L"-K") || IsKey(text, L"-X");
}

// The map that the documented algorithm builds from `command_line`.
OptionMap ModelParse(const std::wstring& command_line) {
  OptionMap map;
  for (const auto& [key, value] : ModelReadPairs(command_line)) {
    if (IsKey(key, L"/S")) {
      map[key] = L"FALSE";
    } else if (!value.empty() && (IsKey(key, L"-K") || IsKey(key, L"-X") || IsKey(key, L"-US"))) {
      map[key] = value;
    }
  }
  return map;
}

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (const wchar_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char code[12];
      std::snprintf(code, sizeof(code), "\\u%04X", static_cast<unsigned>(c));
      out += code;
    }
  }
  return out;
}

std::string Describe(const OptionMap& map) {
  std::string text;
  for (const auto& [key, value] : map) text += "[" + Narrow(key) + "=" + Narrow(value) + "]";
  return text.empty() ? "(empty)" : text;
}

// Properties that hold whatever the reading: only the four keys, "/S" as
// "FALSE", other values non-empty, trimmed and free of quote characters.
std::string CheckStoredPairs(const std::wstring& line, const OptionMap& map) {
  if (std::wstring(line.c_str()).size() >= COMMAND_LINE_CAPACITY && !map.empty()) {
    return "an over-long line stored " + Describe(map);
  }
  for (const auto& [key, value] : map) {
    if (IsKey(key, L"/S")) {
      if (value != L"FALSE") return "/S stored with a value other than FALSE: " + Describe(map);
      continue;
    }
    if (!IsKey(key, L"-K") && !IsKey(key, L"-X") && !IsKey(key, L"-US")) {
      return "unrecognised key stored: " + Describe(map);
    }
    if (value.empty() || value != ModelTrim(value) || value.find_first_of(L"\"'") != std::wstring::npos) {
      return "value empty, untrimmed or quoted: " + Describe(map);
    }
  }
  return std::string();
}

std::string CheckNextToken(const std::wstring& line) {
  if (line.empty()) return std::string();
  const std::vector<ModelToken> expected = ModelTokens(line);
  for (size_t i = 0; i < expected.size(); ++i) {
    std::wstring token;
    const int result = NextToken(i == 0 ? line : std::wstring(), &token);
    if (result != expected[i].nResult || token != expected[i].strText) {
      return "NextToken call " + std::to_string(i) + " gave " + std::to_string(result) + " \"" + Narrow(token) +
             "\", expected " + std::to_string(expected[i].nResult) + " \"" + Narrow(expected[i].strText) + "\"";
    }
  }
  std::wstring token;
  if (NextToken(std::wstring(), &token) != 0 || !token.empty()) return "NextToken read past the end";
  return std::string();
}

}  // namespace

std::string CheckCommandLine(const std::wstring& line) {
  OptionMap map;
  if (ParseCommandLine(&map, line) != 1) return "ParseCommandLine did not return 1";
  std::string failure = CheckStoredPairs(line, map);
  if (!failure.empty()) return failure;
  const OptionMap expected = ModelParse(line);
  if (map != expected) return "map " + Describe(map) + ", expected " + Describe(expected);
  // Every pair whose value is itself a key is named, and no other.
  ModelPairs keys_as_values;
  for (const auto& pair : ModelReadPairs(line)) {
    if (IsOlderKey(pair.second)) keys_as_values.push_back(pair);
  }
  const ModelPairs named = KeysTakenAsValues(line);
  if (named != keys_as_values) {
    return "keys taken as values: " + std::to_string(named.size()) + " named, expected " +
           std::to_string(keys_as_values.size());
  }
  return CheckNextToken(line);
}

std::wstring CommandLineFromUtf8(const std::string& bytes) {
  if (bytes.empty()) return std::wstring();
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(length > 0 ? length : 0, L'\0');
  if (length > 0) {
    ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), length);
  }
  return wide;
}

std::wstring CommandLineFromUtf16(const std::string& bytes) {
  std::wstring wide;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const unsigned low = static_cast<unsigned char>(bytes[i]);
    const unsigned high = static_cast<unsigned char>(bytes[i + 1]);
    wide += static_cast<wchar_t>(low | (high << 8));
  }
  return wide;
}

}  // namespace avfuzz
