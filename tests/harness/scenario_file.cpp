#include "tests/harness/scenario_file.h"

#include <windows.h>

#include "platform/scoped_handle.h"
#include "tests/harness/text.h"

namespace harness {
namespace {

constexpr wchar_t kInclude[] = L"include";

bool ReadScenarioText(const std::wstring& path, std::wstring* text) {
  const av::ScopedFileHandle file(
      ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return false;
  std::string bytes(::GetFileSize(file.Get(), nullptr), '\0');
  DWORD read = 0;
  if (!bytes.empty() && !::ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) {
    return false;
  }
  bytes.resize(read);
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  *text = FromUtf8(bytes);
  return true;
}

bool IsAbsolute(const std::wstring& path) {
  return (!path.empty() && (path[0] == L'/' || path[0] == L'\\')) || (path.size() > 1 && path[1] == L':');
}

// Everything up to and with the last slash or backslash; empty for a bare name.
std::wstring FolderPart(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"/\\");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring FullPath(const std::wstring& path) {
  wchar_t full[MAX_PATH * 2] = {};
  const DWORD length = ::GetFullPathNameW(path.c_str(), MAX_PATH * 2, full, nullptr);
  return length > 0 && length < MAX_PATH * 2 ? std::wstring(full, length) : path;
}

std::wstring CurrentFolder() {
  wchar_t folder[MAX_PATH * 2] = {};
  const DWORD length = ::GetCurrentDirectoryW(MAX_PATH * 2, folder);
  return length > 0 && length < MAX_PATH * 2 ? std::wstring(folder, length) + L"\\" : std::wstring();
}

}  // namespace

std::wstring Where(const Step& step) {
  return L"line " + std::to_wstring(step.line) + (step.file.empty() ? L"" : L" of " + step.file);
}

bool SplitStepLine(const std::wstring& line, std::vector<std::wstring>* words) {
  words->clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && iswspace(line[i])) ++i;
    if (i >= line.size() || line[i] == L'#') break;
    std::wstring word;
    bool quoted = false;
    for (; i < line.size() && (quoted || !iswspace(line[i])); ++i) {
      if (line[i] == L'"') {
        quoted = !quoted;
      } else if (quoted && line[i] == L'\\' && i + 1 < line.size() && line[i + 1] == L'"') {
        word += L"\\\"";  // decoded later, by the steps that take text
        ++i;
      } else {
        word += line[i];
      }
    }
    if (quoted) return false;
    words->push_back(word);
  }
  return true;
}

void ScenarioReader::ReadFile(const std::wstring& path) { ReadFileAs(FullPath(path), L"", nullptr); }

void ScenarioReader::ReadLine(const std::wstring& line, int number) {
  Step step;
  step.line = number;
  AddLine(line, step, CurrentFolder());
}

void ScenarioReader::ReadFileAs(const std::wstring& path, const std::wstring& shown, const Step* includer) {
  const std::wstring prefix = includer ? Where(*includer) + L": " : L"";
  for (const std::wstring& open : reading_) {
    if (::lstrcmpiW(open.c_str(), path.c_str()) == 0) {
      errors.push_back(prefix + Quote(shown) + L" is already being read (an include loop)");
      return;
    }
  }
  std::wstring text;
  if (!ReadScenarioText(path, &text)) {
    errors.push_back(prefix + L"cannot read " + Quote(path));
    return;
  }
  reading_.push_back(path);
  Step step;
  step.file = shown;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    ++step.line;
    AddLine(line, step, FolderPart(path));
    start = end + 1;
  }
  reading_.pop_back();
}

void ScenarioReader::AddLine(const std::wstring& line, Step step, const std::wstring& folder) {
  if (!SplitStepLine(line, &step.words)) {
    errors.push_back(Where(step) + L": unclosed quote");
    return;
  }
  if (step.words.empty()) return;
  if (step.words[0] != kInclude) {
    const std::wstring fault = check_(step);
    if (!fault.empty()) errors.push_back(Where(step) + L": " + fault);
    steps.push_back(step);
    return;
  }
  if (step.words.size() != 2) {
    errors.push_back(Where(step) + L": include with " + std::to_wstring(step.words.size() - 1) +
                     L" arguments; usage: include FILE");
    return;
  }
  const std::wstring& name = step.words[1];
  const bool absolute = IsAbsolute(name);
  const std::wstring path = FullPath(absolute ? HostToWinePath(name) : folder + name);
  ReadFileAs(path, absolute ? name : FolderPart(step.file) + name, &step);
}

}  // namespace harness
