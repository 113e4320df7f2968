// av_harness: runs an end-to-end scenario against Windows programs under Wine.
//   av_harness [NAME=VALUE...] SCENARIO_FILE
//   av_harness [NAME=VALUE...] -e STEP [-e STEP...]
// Exit code 0 when every step passed, 1 at the first failing step, 2 when
// the scenario cannot be read or a step is unknown or has too few or too
// many words; then no step runs. Step syntax: tests/harness/README.md.
#include <windows.h>

#include <string>
#include <vector>

#include "tests/harness/scenario.h"
#include "tests/harness/text.h"

namespace {

constexpr int kPassed = 0;
constexpr int kFailed = 1;
constexpr int kUnusable = 2;

bool ReadScenarioFile(const std::wstring& path, std::vector<harness::Step>* steps, std::wstring* error) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = L"cannot open scenario " + harness::Quote(path);
    return false;
  }
  std::string bytes(::GetFileSize(file, nullptr), '\0');
  DWORD read = 0;
  ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  ::CloseHandle(file);
  bytes.resize(read);
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  const std::wstring text = harness::FromUtf8(bytes);
  int number = 0;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    ++number;
    harness::Step step;
    step.line = number;
    if (!harness::SplitStepLine(line, &step.words)) {
      *error = L"line " + std::to_wstring(number) + L": unclosed quote";
      return false;
    }
    if (!step.words.empty()) steps->push_back(step);
    start = end + 1;
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  harness::ScenarioRunner runner;
  std::vector<harness::Step> steps;
  std::wstring error;
  int i = 1;
  for (; i < argc; ++i) {
    const std::wstring arg = argv[i];
    const size_t equals = arg.find(L'=');
    if (arg.empty() || arg[0] == L'-' || equals == std::wstring::npos || equals == 0) break;
    runner.Define(arg.substr(0, equals), arg.substr(equals + 1));
  }
  if (i < argc && std::wstring(argv[i]) == L"-e") {
    for (; i + 1 < argc && std::wstring(argv[i]) == L"-e"; i += 2) {
      harness::Step step;
      step.line = i + 1;
      if (!harness::SplitStepLine(argv[i + 1], &step.words) || step.words.empty()) {
        error = L"step " + harness::Quote(argv[i + 1]) + L" cannot be read";
        break;
      }
      steps.push_back(step);
    }
  } else if (i + 1 == argc) {
    ReadScenarioFile(harness::HostToWinePath(argv[i]), &steps, &error);
    ++i;
  }
  if (error.empty() && (i != argc || steps.empty())) {
    error = L"usage: av_harness [NAME=VALUE...] SCENARIO_FILE | av_harness [NAME=VALUE...] -e STEP [-e STEP...]";
  }
  if (!error.empty()) {
    harness::Print(error + L"\n");
    return kUnusable;
  }
  // A misspelt step fails before any program is started.
  std::vector<std::wstring> faults;
  if (!harness::CheckSteps(steps, &faults)) {
    for (const std::wstring& fault : faults) harness::Print(fault + L"\n");
    harness::Print(L"scenario not run: " + std::to_wstring(faults.size()) + L" faulty steps\n");
    return kUnusable;
  }
  return runner.Run(steps) ? kPassed : kFailed;
}
