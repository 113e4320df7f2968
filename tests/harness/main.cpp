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
#include "tests/harness/scenario_file.h"
#include "tests/harness/text.h"

namespace {

constexpr int kPassed = 0;
constexpr int kFailed = 1;
constexpr int kUnusable = 2;

constexpr wchar_t kUsage[] =
    L"usage: av_harness [NAME=VALUE...] SCENARIO_FILE | av_harness [NAME=VALUE...] -e STEP [-e STEP...]";

}  // namespace

int wmain(int argc, wchar_t** argv) {
  harness::ScenarioRunner runner;
  harness::ScenarioReader reader(harness::StepFault);
  int i = 1;
  for (; i < argc; ++i) {
    const std::wstring arg = argv[i];
    const size_t equals = arg.find(L'=');
    if (arg.empty() || arg[0] == L'-' || equals == std::wstring::npos || equals == 0) break;
    runner.Define(arg.substr(0, equals), arg.substr(equals + 1));
  }
  if (i < argc && std::wstring(argv[i]) == L"-e") {
    for (; i + 1 < argc && std::wstring(argv[i]) == L"-e"; i += 2) reader.ReadLine(argv[i + 1], i + 1);
  } else if (i + 1 == argc) {
    reader.ReadFile(harness::HostToWinePath(argv[i]));
    ++i;
  }
  if (i != argc || (reader.steps.empty() && reader.errors.empty())) {
    harness::Print(std::wstring(kUsage) + L"\n");
    return kUnusable;
  }
  // A fault anywhere in the scenario, a misspelt step among them, stops it
  // before any program is started.
  if (!reader.errors.empty()) {
    for (const std::wstring& error : reader.errors) harness::Print(error + L"\n");
    const size_t count = reader.errors.size();
    harness::Print(L"scenario not run: " + std::to_wstring(count) + (count == 1 ? L" fault\n" : L" faults\n"));
    return kUnusable;
  }
  return runner.Run(reader.steps) ? kPassed : kFailed;
}
