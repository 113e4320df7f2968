#include "tests/harness/scenario.h"

#include <algorithm>

#include "tests/harness/step_support.h"
#include "tests/harness/steps_file.h"
#include "tests/harness/steps_process.h"
#include "tests/harness/steps_window.h"
#include "tests/harness/text.h"
#include "tests/harness/ui_access.h"

namespace harness {
namespace {

bool StepTimeout(RunState& run, const Args& args, std::wstring* detail) {
  return MillisecondsArg(args, 0, &run.timeout_ms, detail);
}

bool StepSleep(RunState&, const Args& args, std::wstring* detail) {
  DWORD ms = 0;
  if (!MillisecondsArg(args, 0, &ms, detail)) return false;
  ::Sleep(ms);
  return true;
}

bool StepSet(RunState& run, const Args& args, std::wstring* detail) {
  run.Define(args[0], args[1]);
  *detail = args[0] + L"=" + run.variables[args[0]];
  return true;
}

bool StepEcho(RunState&, const Args& args, std::wstring* detail) {
  for (const std::wstring& arg : args) *detail += (detail->empty() ? L"" : L" ") + arg;
  return true;
}

struct StepKind {
  const wchar_t* name;
  size_t min_args;  // words after the name
  size_t max_args;
  const wchar_t* usage;
  StepHandler run;
};

constexpr size_t kMany = 1000;
constexpr StepKind kSteps[] = {
    {L"start", 2, kMany, L"start NAME PROGRAM [ARG...]", StepStart},
    {L"wait-exit", 2, 3, L"wait-exit NAME CODE|any [MS]", StepWaitExit},
    {L"expect-running", 1, 1, L"expect-running NAME", StepExpectRunning},
    {L"expect-peak-memory", 2, 2, L"expect-peak-memory NAME MAX_MIB", StepExpectPeakMemory},
    {L"kill", 1, 1, L"kill NAME", StepKill},
    {L"force-end-session", 1, 1, L"force-end-session NAME", StepForceEndSession},
    {L"wait-module", 2, 3, L"wait-module NAME MODULE [MS]", StepWaitModule},
    {L"hold-mutex", 1, 1, L"hold-mutex NAME", StepHoldMutex},
    {L"release-mutex", 1, 1, L"release-mutex NAME", StepReleaseMutex},
    {L"setenv", 2, 2, L"setenv NAME VALUE", StepSetEnv},
    {L"cd", 1, 1, L"cd PATH", StepCd},

    {L"wait-window", 1, 2, L"wait-window TITLE [MS]", StepWaitWindow},
    {L"wait-no-window", 1, 2, L"wait-no-window TITLE [MS]", StepWaitNoWindow},
    {L"expect-no-window", 1, 2, L"expect-no-window TITLE [MS]", StepExpectNoWindow},
    {L"close", 1, 1, L"close TITLE", StepClose},
    {L"print", 2, 2, L"print TITLE ID", StepPrint},
    {L"expect-text", 3, 3, L"expect-text TITLE ID TEXT", StepExpectText},
    {L"wait-text", 3, 4, L"wait-text TITLE ID TEXT [MS]", StepWaitText},
    {L"wait-text-contains", 3, 4, L"wait-text-contains TITLE ID TEXT [MS]", StepWaitTextContains},
    {L"expect-visible", 3, 3, L"expect-visible TITLE ID yes|no", StepExpectVisible},
    {L"wait-visible", 3, 4, L"wait-visible TITLE ID yes|no [MS]", StepWaitVisible},
    {L"expect-enabled", 3, 3, L"expect-enabled TITLE ID yes|no", StepExpectEnabled},
    {L"wait-enabled", 3, 4, L"wait-enabled TITLE ID yes|no [MS]", StepWaitEnabled},
    {L"press", 2, 2, L"press TITLE ID", StepPress},
    {L"wait-msgbox", 1, 2, L"wait-msgbox CAPTION [MS]", StepWaitMsgbox},
    {L"print-msgbox", 1, 1, L"print-msgbox CAPTION", StepPrintMsgbox},
    {L"expect-msgbox-text", 2, 2, L"expect-msgbox-text CAPTION TEXT", StepExpectMsgboxText},
    {L"expect-msgbox-contains", 2, 2, L"expect-msgbox-contains CAPTION TEXT", StepExpectMsgboxContains},
    {L"expect-msgbox-buttons", 2, kMany, L"expect-msgbox-buttons CAPTION BUTTON...", StepExpectMsgboxButtons},
    {L"answer", 2, 2, L"answer CAPTION BUTTON", StepAnswer},

    {L"mkdir", 1, 1, L"mkdir PATH", StepMkdir},
    {L"copy-file", 2, 2, L"copy-file FROM TO", StepCopyFile},
    {L"write-file", 2, 2, L"write-file PATH TEXT", StepWriteFile},
    {L"delete-file", 1, 1, L"delete-file PATH", StepDeleteFile},
    {L"link-file", 2, 2, L"link-file EXISTING NEW", StepLinkFile},
    {L"hold-file", 1, 2, L"hold-file PATH [read|all]", StepHoldFile},
    {L"release-file", 1, 1, L"release-file PATH", StepReleaseFile},
    {L"expect-file", 1, 1, L"expect-file PATH", StepExpectFile},
    {L"expect-no-file", 1, 1, L"expect-no-file PATH", StepExpectNoFile},
    {L"expect-same-file", 2, 2, L"expect-same-file PATH1 PATH2", StepExpectSameFile},
    {L"wait-match", 1, 2, L"wait-match PATTERN [MS]", StepWaitMatch},
    {L"wait-file-in-use", 1, 2, L"wait-file-in-use PATH [MS]", StepWaitFileInUse},
    {L"expect-no-match", 1, 1, L"expect-no-match PATTERN", StepExpectNoMatch},
    {L"expect-absent-or-same", 2, 2, L"expect-absent-or-same PATH|FOLDER PAYLOAD|PAYLOAD_FOLDER",
     StepExpectAbsentOrSame},
    {L"expect-installed", 2, kMany, L"expect-installed FOLDER PAYLOAD_FOLDER [SKIPPED_NAME...]", StepExpectInstalled},
    {L"expect-none-installed", 2, kMany, L"expect-none-installed FOLDER PAYLOAD_FOLDER [SKIPPED_NAME...]",
     StepExpectNoneInstalled},
    {L"expect-log-end", 2, 2, L"expect-log-end PATH TEXT", StepExpectLogEnd},
    {L"expect-log-contains", 2, 2, L"expect-log-contains PATH TEXT", StepExpectLogContains},
    {L"wait-log-contains", 2, 3, L"wait-log-contains PATH TEXT [MS]", StepWaitLogContains},
    {L"expect-log-wait", 4, 4, L"expect-log-wait PATH FROM TO MIN_MS", StepExpectLogWait},
    {L"expect-installed-as-logged", 3, 3, L"expect-installed-as-logged FOLDER PAYLOAD_FOLDER LOG",
     StepExpectInstalledAsLogged},
    {L"expect-log-lacks", 2, 2, L"expect-log-lacks PATH TEXT", StepExpectLogLacks},
    {L"expect-log-from", 3, 3, L"expect-log-from PATH PID TEXT", StepExpectLogFrom},

    {L"timeout", 1, 1, L"timeout MS", StepTimeout},
    {L"sleep", 1, 1, L"sleep MS", StepSleep},
    {L"set", 2, 2, L"set NAME VALUE", StepSet},
    {L"set-short-path", 2, 2, L"set-short-path NAME PATH", StepSetShortPath},
    {L"echo", 1, kMany, L"echo TEXT...", StepEcho},
};

const StepKind* FindStep(const std::wstring& name) {
  for (const StepKind& kind : kSteps) {
    if (name == kind.name) return &kind;
  }
  return nullptr;
}

// Edits (insert, delete, replace, swap two neighbours) from `a` to `b`.
size_t EditDistance(const std::wstring& a, const std::wstring& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The step a misspelt name most likely meant, or null when none is close.
const StepKind* NearestStep(const std::wstring& name) {
  constexpr size_t kMaxEdits = 3;
  const StepKind* nearest = nullptr;
  size_t best = kMaxEdits + 1;
  for (const StepKind& kind : kSteps) {
    const size_t edits = EditDistance(name, kind.name);
    if (edits < best) {
      best = edits;
      nearest = &kind;
    }
  }
  return nearest;
}

// "[N]", or "[FILE:N]" for a step of an included file.
std::wstring Label(const Step& step) {
  return L"[" + (step.file.empty() ? L"" : step.file + L":") + std::to_wstring(step.line) + L"] ";
}

std::wstring Shown(const std::vector<std::wstring>& words) {
  std::wstring shown;
  for (const std::wstring& word : words) {
    const bool plain = !word.empty() && word.find_first_of(L" \t") == std::wstring::npos;
    shown += (shown.empty() ? L"" : L" ") + (plain ? word : L"\"" + word + L"\"");
  }
  return shown;
}

}  // namespace

std::wstring StepFault(const Step& step) {
  const std::wstring& name = step.words[0];
  const StepKind* kind = FindStep(name);
  if (!kind) {
    const StepKind* nearest = NearestStep(name);
    return L"unknown step " + Quote(name) +
           (nearest ? L"; did you mean " + std::wstring(nearest->name) + L"? usage: " + nearest->usage : L"");
  }
  const size_t args = step.words.size() - 1;
  if (args >= kind->min_args && args <= kind->max_args) return L"";
  return name + L" with " + std::to_wstring(args) + (args == 1 ? L" argument" : L" arguments") + L"; usage: " +
         kind->usage;
}

// The last lines of the install log of the latest program started with one.
std::wstring ScenarioRunner::LatestLogTail() const {
  for (auto it = state_.processes.rbegin(); it != state_.processes.rend(); ++it) {
    if (it->log.empty()) continue;
    return L"last lines of " + it->name + L"'s log " + Quote(it->log) + L":\n" + LogTail(it->log, 12);
  }
  return std::wstring();
}

bool ScenarioRunner::Run(const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    Print(Label(step) + Shown(step.words) + L" ... ");
    // Steps come checked; one that is not fails here instead of reading
    // past its arguments.
    std::wstring detail = StepFault(step);
    bool ok = detail.empty();
    const StepKind* kind = FindStep(step.words[0]);
    Args args;
    for (size_t i = 1; ok && i < step.words.size(); ++i) {
      std::wstring expanded;
      ok = state_.Expand(step.words[i], &expanded, &detail);
      args.push_back(expanded);
    }
    ok = ok && kind->run(state_, args, &detail);
    if (!ok) {
      Print(L"FAIL: " + detail + L"\nvisible windows:\n" + DescribeTopWindows() + LatestLogTail() +
            L"scenario failed at " + Where(step) + L"\n");
      return false;
    }
    Print(L"ok" + (detail.empty() ? L"" : L" (" + detail + L")") + L"\n");
  }
  Print(L"scenario passed: " + std::to_wstring(steps.size()) + L" steps\n");
  return true;
}

}  // namespace harness
