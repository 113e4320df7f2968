#include "tests/harness/scenario.h"

#include <functional>
#include <set>

#include "tests/harness/text.h"
#include "tests/harness/ui_access.h"

namespace harness {

struct ScenarioRunner::Process {
  std::wstring name;
  HANDLE handle = nullptr;
  DWORD id = 0;
  ~Process() {
    if (handle) ::CloseHandle(handle);
  }
  bool Running() const { return ::WaitForSingleObject(handle, 0) == WAIT_TIMEOUT; }
};

namespace {

constexpr DWORD kPollMs = 50;

struct ButtonName {
  const wchar_t* name;
  int id;
};
constexpr ButtonName kButtons[] = {{L"ok", IDOK},         {L"cancel", IDCANCEL}, {L"abort", IDABORT},
                                   {L"retry", IDRETRY},   {L"ignore", IDIGNORE}, {L"yes", IDYES},
                                   {L"no", IDNO},         {L"close", IDCLOSE},   {L"help", IDHELP},
                                   {L"tryagain", IDTRYAGAIN}, {L"continue", IDCONTINUE}};

// How many arguments each step takes (besides its name).
struct StepShape {
  const wchar_t* name;
  size_t min_args;
  size_t max_args;
  const wchar_t* usage;
};
constexpr size_t kMany = 1000;
constexpr StepShape kShapes[] = {
    {L"start", 2, kMany, L"start NAME PROGRAM [ARG...]"},
    {L"wait-exit", 2, 3, L"wait-exit NAME CODE|any [MS]"},
    {L"expect-running", 1, 1, L"expect-running NAME"},
    {L"expect-lifetime", 2, 2, L"expect-lifetime NAME MAX_MS"},
    {L"kill", 1, 1, L"kill NAME"},
    {L"wait-window", 1, 2, L"wait-window TITLE [MS]"},
    {L"wait-no-window", 1, 2, L"wait-no-window TITLE [MS]"},
    {L"expect-no-window", 1, 2, L"expect-no-window TITLE [MS]"},
    {L"print", 2, 2, L"print TITLE ID"},
    {L"expect-text", 3, 3, L"expect-text TITLE ID TEXT"},
    {L"wait-text", 3, 4, L"wait-text TITLE ID TEXT [MS]"},
    {L"wait-text-contains", 3, 4, L"wait-text-contains TITLE ID TEXT [MS]"},
    {L"expect-visible", 3, 3, L"expect-visible TITLE ID yes|no"},
    {L"wait-visible", 3, 4, L"wait-visible TITLE ID yes|no [MS]"},
    {L"expect-enabled", 3, 3, L"expect-enabled TITLE ID yes|no"},
    {L"wait-enabled", 3, 4, L"wait-enabled TITLE ID yes|no [MS]"},
    {L"press", 2, 2, L"press TITLE ID"},
    {L"close", 1, 1, L"close TITLE"},
    {L"wait-msgbox", 1, 2, L"wait-msgbox CAPTION [MS]"},
    {L"print-msgbox", 1, 1, L"print-msgbox CAPTION"},
    {L"expect-msgbox-text", 2, 2, L"expect-msgbox-text CAPTION TEXT"},
    {L"expect-msgbox-contains", 2, 2, L"expect-msgbox-contains CAPTION TEXT"},
    {L"expect-msgbox-buttons", 2, kMany, L"expect-msgbox-buttons CAPTION BUTTON..."},
    {L"answer", 2, 2, L"answer CAPTION BUTTON"},
    {L"timeout", 1, 1, L"timeout MS"},
    {L"sleep", 1, 1, L"sleep MS"},
    {L"set", 2, 2, L"set NAME VALUE"},
    {L"echo", 1, kMany, L"echo TEXT..."},
    {L"mkdir", 1, 1, L"mkdir PATH"},
    {L"copy-file", 2, 2, L"copy-file FROM TO"},
    {L"delete-file", 1, 1, L"delete-file PATH"},
    {L"expect-file", 1, 1, L"expect-file PATH"},
    {L"expect-no-file", 1, 1, L"expect-no-file PATH"},
    {L"expect-same-file", 2, 2, L"expect-same-file PATH1 PATH2"},
    {L"hold-file", 1, 1, L"hold-file PATH"},
    {L"setenv", 2, 2, L"setenv NAME VALUE"},
    {L"cd", 1, 1, L"cd PATH"},
    {L"wait-match", 1, 2, L"wait-match PATTERN [MS]"},
    {L"expect-no-match", 1, 1, L"expect-no-match PATTERN"},
    {L"expect-absent-or-same", 2, 2, L"expect-absent-or-same PATH|FOLDER PAYLOAD|PAYLOAD_FOLDER"},
    {L"expect-installed", 2, kMany, L"expect-installed FOLDER PAYLOAD_FOLDER [SKIPPED_NAME...]"},
    {L"release-file", 1, 1, L"release-file PATH"},
};

const StepShape* FindShape(const std::wstring& name) {
  for (const StepShape& shape : kShapes) {
    if (name == shape.name) return &shape;
  }
  return nullptr;
}

bool ParseNumber(const std::wstring& word, long long* value) {
  if (word.empty()) return false;
  wchar_t* end = nullptr;
  *value = wcstoll(word.c_str(), &end, 0);
  return *end == L'\0';
}

bool ParseYesNo(const std::wstring& word, bool* value) {
  if (word != L"yes" && word != L"no") return false;
  *value = word == L"yes";
  return true;
}

int ButtonId(const std::wstring& name) {
  for (const ButtonName& button : kButtons) {
    if (name == button.name) return button.id;
  }
  return 0;
}

std::wstring ButtonNames(const std::set<int>& ids) {
  std::wstring names;
  for (const ButtonName& button : kButtons) {
    if (ids.count(button.id)) names += (names.empty() ? L"" : L" ") + std::wstring(button.name);
  }
  return names.empty() ? L"(none)" : names;
}

// Calls `check` every kPollMs until it is true or `ms` have passed; `state`
// keeps what the last call saw.
bool Await(DWORD ms, const std::function<bool(std::wstring*)>& check, std::wstring* state, DWORD* waited) {
  const ULONGLONG start = ::GetTickCount64();
  for (;;) {
    const bool ok = check(state);
    *waited = static_cast<DWORD>(::GetTickCount64() - start);
    if (ok || *waited >= ms) return ok;
    ::Sleep(kPollMs);
  }
}

std::wstring After(DWORD waited) { return L"after " + std::to_wstring(waited) + L" ms"; }

// Finds control `id` of window `title`; `state` says what is missing.
HWND FindWindowControl(const std::wstring& title, int id, std::wstring* state) {
  const HWND window = FindTopWindow(title);
  if (!window) {
    *state = L"no visible window " + Quote(title);
    return nullptr;
  }
  const HWND control = FindControl(window, id);
  if (!control) *state = L"window " + Quote(title) + L" has no control " + std::to_wstring(id);
  return control;
}

std::wstring ControlName(const std::wstring& title, int id) {
  return L"control " + std::to_wstring(id) + L" of " + Quote(title);
}

std::set<int> VisibleButtons(HWND box) {
  std::set<int> ids;
  for (const ButtonName& button : kButtons) {
    const HWND control = ::GetDlgItem(box, button.id);
    if (control && ::IsWindowVisible(control)) ids.insert(button.id);
  }
  return ids;
}

std::wstring QuoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
    } else {
      if (c == L'"') quoted.append(backslashes + 1, L'\\');
      backslashes = 0;
    }
    quoted += c;
  }
  quoted.append(backslashes, L'\\');
  return quoted + L"\"";
}

bool MakeFolders(const std::wstring& folder) {
  if (folder.empty() || ::GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const size_t slash = folder.find_last_of(L'\\');
  if (slash != std::wstring::npos && slash > 2 && !MakeFolders(folder.substr(0, slash))) return false;
  return ::CreateDirectoryW(folder.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS;
}

bool ReadAll(const std::wstring& path, std::string* bytes) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bytes->assign(::GetFileSize(file, nullptr), '\0');
  DWORD read = 0;
  const bool ok = bytes->empty() || ::ReadFile(file, bytes->data(), static_cast<DWORD>(bytes->size()), &read, nullptr);
  ::CloseHandle(file);
  bytes->resize(read);
  return ok;
}

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring SystemError(DWORD code) {
  wchar_t* text = nullptr;
  ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = L"error " + std::to_wstring(code);
  if (text) {
    std::wstring body = text;
    while (!body.empty() && (body.back() == L'\n' || body.back() == L'\r')) body.pop_back();
    message += L": " + body;
    ::LocalFree(text);
  }
  return message;
}

}  // namespace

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

ScenarioRunner::ScenarioRunner() {
  wchar_t folder[MAX_PATH] = {};
  if (::GetEnvironmentVariableW(L"ProgramW6432", folder, MAX_PATH) ||
      ::GetEnvironmentVariableW(L"ProgramFiles", folder, MAX_PATH)) {
    Define(L"ProgramFiles", folder);
  }
  if (::GetEnvironmentVariableW(L"ProgramFiles(x86)", folder, MAX_PATH)) Define(L"ProgramFilesX86", folder);
  const DWORD length = ::GetTempPathW(MAX_PATH, folder);
  if (length > 0) Define(L"TEMP", std::wstring(folder, length - (folder[length - 1] == L'\\' ? 1 : 0)));
}

ScenarioRunner::~ScenarioRunner() { Cleanup(); }

void ScenarioRunner::Define(const std::wstring& name, const std::wstring& value) {
  variables_[name] = HostToWinePath(value);
}

bool ScenarioRunner::Expand(const std::wstring& word, std::wstring* expanded, std::wstring* detail) const {
  expanded->clear();
  for (size_t i = 0; i < word.size(); ++i) {
    if (word.compare(i, 2, L"${") != 0) {
      *expanded += word[i];
      continue;
    }
    const size_t end = word.find(L'}', i);
    const std::wstring name = word.substr(i + 2, end == std::wstring::npos ? std::wstring::npos : end - i - 2);
    const auto it = variables_.find(name);
    if (end == std::wstring::npos || it == variables_.end()) {
      *detail = L"unknown variable ${" + name + L"}";
      return false;
    }
    *expanded += it->second;
    i = end;
  }
  return true;
}

bool ScenarioRunner::Run(const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    std::wstring shown;
    for (const std::wstring& word : step.words) {
      const bool plain = !word.empty() && word.find_first_of(L" \t") == std::wstring::npos;
      shown += (shown.empty() ? L"" : L" ") + (plain ? word : L"\"" + word + L"\"");
    }
    Print(L"[" + std::to_wstring(step.line) + L"] " + shown + L" ... ");
    std::vector<std::wstring> words;
    std::wstring detail;
    bool ok = true;
    for (const std::wstring& word : step.words) {
      std::wstring expanded;
      if (!(ok = Expand(word, &expanded, &detail))) break;
      words.push_back(expanded);
    }
    ok = ok && RunStep(words, &detail);
    if (!ok) {
      Print(L"FAIL: " + detail + L"\nvisible windows:\n" + DescribeTopWindows() + L"scenario failed at line " +
            std::to_wstring(step.line) + L"\n");
      return false;
    }
    Print(L"ok" + (detail.empty() ? L"" : L" (" + detail + L")") + L"\n");
  }
  Print(L"scenario passed: " + std::to_wstring(steps.size()) + L" steps\n");
  return true;
}

ScenarioRunner::Process* ScenarioRunner::FindProcess(const std::wstring& name, std::wstring* detail) {
  // A name may be reused once its process has ended: the latest start counts.
  for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
    if ((*it)->name == name) return it->get();
  }
  *detail = L"no process started as " + Quote(name);
  return nullptr;
}

bool ScenarioRunner::RunStep(const std::vector<std::wstring>& words, std::wstring* detail) {
  const std::wstring& name = words[0];
  const StepShape* shape = FindShape(name);
  if (!shape) {
    *detail = L"unknown step " + Quote(name);
    return false;
  }
  const std::vector<std::wstring> args(words.begin() + 1, words.end());
  if (args.size() < shape->min_args || args.size() > shape->max_args) {
    *detail = L"usage: " + std::wstring(shape->usage);
    return false;
  }
  // Optional trailing wait in milliseconds; the default comes from "timeout".
  auto wait_arg = [&](size_t index, DWORD* ms) {
    long long value = timeout_ms_;
    if (index < args.size() && (!ParseNumber(args[index], &value) || value < 0)) {
      *detail = L"not a number of milliseconds: " + Quote(args[index]);
      return false;
    }
    *ms = static_cast<DWORD>(value);
    return true;
  };
  auto id_arg = [&](size_t index, int* id) {
    long long value = 0;
    if (!ParseNumber(args[index], &value)) {
      *detail = L"not a control id: " + Quote(args[index]);
      return false;
    }
    *id = static_cast<int>(value);
    return true;
  };
  auto yes_no_arg = [&](size_t index, bool* value) {
    if (ParseYesNo(args[index], value)) return true;
    *detail = L"expected yes or no, not " + Quote(args[index]);
    return false;
  };

  if (name == L"start") return Start(args, detail);
  if (name == L"wait-exit") return WaitExit(args, detail);
  if (name == L"kill") return Kill(args, detail);
  if (name == L"expect-running") {
    Process* process = FindProcess(args[0], detail);
    if (!process) return false;
    if (process->Running()) return true;
    DWORD code = 0;
    ::GetExitCodeProcess(process->handle, &code);
    *detail = args[0] + L" has ended with exit code " + std::to_wstring(code);
    return false;
  }
  if (name == L"expect-lifetime") {
    Process* process = FindProcess(args[0], detail);
    long long limit = 0;
    if (!process) return false;
    if (!ParseNumber(args[1], &limit)) {
      *detail = L"not a number of milliseconds: " + Quote(args[1]);
      return false;
    }
    FILETIME created, exited, kernel, user;
    if (process->Running() || !::GetProcessTimes(process->handle, &created, &exited, &kernel, &user)) {
      *detail = args[0] + L" has not ended";
      return false;
    }
    auto ticks = [](const FILETIME& t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    const ULONGLONG ran_ms = (ticks(exited) - ticks(created)) / 10000;
    *detail = L"ran " + std::to_wstring(ran_ms) + L" ms";
    if (ran_ms <= static_cast<ULONGLONG>(limit)) return true;
    *detail += L", more than " + args[1];
    return false;
  }

  if (name == L"wait-window" || name == L"wait-no-window" || name == L"expect-no-window") {
    DWORD ms = 0, waited = 0;
    if (name == L"expect-no-window") {
      long long value = 0;
      if (args.size() > 1 && !ParseNumber(args[1], &value)) {
        *detail = L"not a number of milliseconds: " + Quote(args[1]);
        return false;
      }
      ms = static_cast<DWORD>(value);
    } else if (!wait_arg(1, &ms)) {
      return false;
    }
    const bool want = name == L"wait-window";
    std::wstring state;
    if (name == L"expect-no-window") {
      // Holds for the whole time: the window must not appear at any moment.
      const bool appeared = Await(ms, [&](std::wstring*) { return FindTopWindow(args[0]) != nullptr; }, &state, &waited);
      *detail = appeared ? L"window " + Quote(args[0]) + L" appeared " + After(waited) : std::wstring();
      return !appeared;
    }
    const bool ok = Await(ms, [&](std::wstring*) { return (FindTopWindow(args[0]) != nullptr) == want; }, &state, &waited);
    *detail = ok ? After(waited) : L"window " + Quote(args[0]) + (want ? L" did not appear" : L" did not go") +
                                       L" within " + std::to_wstring(ms) + L" ms";
    return ok;
  }

  if (name == L"print") {
    int id = 0;
    if (!id_arg(1, &id)) return false;
    const HWND control = FindWindowControl(args[0], id, detail);
    if (!control) return false;
    *detail = ReadText(control);
    *detail = Quote(*detail) + (::IsWindowVisible(control) ? L" visible" : L" hidden") +
              (::IsWindowEnabled(control) ? L" enabled" : L" disabled");
    return true;
  }

  if (name == L"expect-text" || name == L"wait-text" || name == L"wait-text-contains") {
    int id = 0;
    DWORD ms = 0, waited = 0;
    if (!id_arg(1, &id)) return false;
    if (name != L"expect-text" && !wait_arg(3, &ms)) return false;
    const std::wstring want = DecodeEscapes(args[2]);
    const bool contains = name == L"wait-text-contains";
    std::wstring state;
    const bool ok = Await(ms, [&](std::wstring* seen) {
      const HWND control = FindWindowControl(args[0], id, seen);
      if (!control) return false;
      const std::wstring text = ReadText(control);
      *seen = ControlName(args[0], id) + L" reads " + Quote(text);
      return contains ? text.find(want) != std::wstring::npos : text == want;
    }, &state, &waited);
    *detail = ok ? After(waited) : state + L"; expected " + (contains ? L"it to contain " : L"") + Quote(want);
    return ok;
  }

  if (name == L"expect-visible" || name == L"wait-visible" || name == L"expect-enabled" || name == L"wait-enabled") {
    int id = 0;
    bool want = false;
    DWORD ms = 0, waited = 0;
    if (!id_arg(1, &id) || !yes_no_arg(2, &want)) return false;
    if (name.compare(0, 5, L"wait-") == 0 && !wait_arg(3, &ms)) return false;
    const bool visibility = name.find(L"visible") != std::wstring::npos;
    std::wstring state;
    const bool ok = Await(ms, [&](std::wstring* seen) {
      const HWND control = FindWindowControl(args[0], id, seen);
      if (!control) return false;
      const bool is = visibility ? ::IsWindowVisible(control) != FALSE : ::IsWindowEnabled(control) != FALSE;
      *seen = ControlName(args[0], id) + L" is " + (is ? L"" : L"not ") + (visibility ? L"visible" : L"enabled");
      return is == want;
    }, &state, &waited);
    *detail = ok ? After(waited) : state;
    return ok;
  }

  if (name == L"press") {
    int id = 0;
    if (!id_arg(1, &id)) return false;
    const HWND control = FindWindowControl(args[0], id, detail);
    if (!control) return false;
    // A user cannot press what is hidden or greyed out.
    if (!::IsWindowVisible(control) || !::IsWindowEnabled(control)) {
      *detail = ControlName(args[0], id) + (::IsWindowVisible(control) ? L" is disabled" : L" is hidden");
      return false;
    }
    ::PostMessageW(::GetParent(control), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
    return true;
  }
  if (name == L"close") {
    const HWND window = FindTopWindow(args[0]);
    if (!window) {
      *detail = L"no visible window " + Quote(args[0]);
      return false;
    }
    ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    return true;
  }

  if (name == L"wait-msgbox") {
    DWORD ms = 0, waited = 0;
    if (!wait_arg(1, &ms)) return false;
    std::wstring state;
    const bool ok = Await(ms, [&](std::wstring*) { return FindMessageBox(args[0]) != nullptr; }, &state, &waited);
    *detail = ok ? After(waited) : L"no message box " + Quote(args[0]) + L" within " + std::to_wstring(ms) + L" ms";
    return ok;
  }
  if (name == L"print-msgbox" || name == L"expect-msgbox-text" || name == L"expect-msgbox-contains" ||
      name == L"expect-msgbox-buttons" || name == L"answer") {
    const HWND box = FindMessageBox(args[0]);
    if (!box) {
      *detail = L"no message box " + Quote(args[0]);
      return false;
    }
    const std::wstring text = MessageBoxText(box);
    if (name == L"print-msgbox") {
      *detail = Quote(text) + L" buttons " + ButtonNames(VisibleButtons(box));
      return true;
    }
    if (name == L"expect-msgbox-text" || name == L"expect-msgbox-contains") {
      const std::wstring want = DecodeEscapes(args[1]);
      const bool ok = name == L"expect-msgbox-text" ? text == want : text.find(want) != std::wstring::npos;
      if (!ok) {
        *detail = L"message box " + Quote(args[0]) + L" reads " + Quote(text) + L"; expected " +
                  (name == L"expect-msgbox-text" ? L"" : L"it to contain ") + Quote(want);
      }
      return ok;
    }
    if (name == L"expect-msgbox-buttons") {
      std::set<int> want;
      for (size_t i = 1; i < args.size(); ++i) {
        if (!ButtonId(args[i])) {
          *detail = L"unknown button " + Quote(args[i]);
          return false;
        }
        want.insert(ButtonId(args[i]));
      }
      const std::set<int> have = VisibleButtons(box);
      if (have != want) *detail = L"buttons are " + ButtonNames(have) + L"; expected " + ButtonNames(want);
      return have == want;
    }
    const int id = ButtonId(args[1]);
    const HWND button = id ? ::GetDlgItem(box, id) : nullptr;
    if (!button || !::IsWindowVisible(button)) {
      *detail = L"message box " + Quote(args[0]) + L" has no button " + Quote(args[1]) + L"; it has " +
                ButtonNames(VisibleButtons(box));
      return false;
    }
    ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    DWORD waited = 0;
    std::wstring state;
    // Gone before the next step looks for the next box of the same caption.
    if (!Await(timeout_ms_, [&](std::wstring*) { return !::IsWindow(box) || !::IsWindowVisible(box); }, &state,
               &waited)) {
      *detail = L"message box " + Quote(args[0]) + L" stayed open";
      return false;
    }
    *detail = Quote(text);
    return true;
  }

  if (name == L"timeout" || name == L"sleep") {
    long long ms = 0;
    if (!ParseNumber(args[0], &ms) || ms < 0) {
      *detail = L"not a number of milliseconds: " + Quote(args[0]);
      return false;
    }
    if (name == L"timeout") {
      timeout_ms_ = static_cast<DWORD>(ms);
    } else {
      ::Sleep(static_cast<DWORD>(ms));
    }
    return true;
  }
  if (name == L"set") {
    Define(args[0], args[1]);
    *detail = args[0] + L"=" + variables_[args[0]];
    return true;
  }
  if (name == L"echo") {
    for (const std::wstring& arg : args) *detail += (detail->empty() ? L"" : L" ") + arg;
    return true;
  }

  std::vector<std::wstring> paths;
  for (const std::wstring& arg : args) paths.push_back(HostToWinePath(arg));
  if (name == L"mkdir") {
    if (MakeFolders(paths[0])) return true;
    *detail = SystemError(::GetLastError());
    return false;
  }
  if (name == L"copy-file") {
    const size_t slash = paths[1].find_last_of(L'\\');
    if ((slash == std::wstring::npos || MakeFolders(paths[1].substr(0, slash))) &&
        ::CopyFileW(paths[0].c_str(), paths[1].c_str(), FALSE)) {
      return true;
    }
    *detail = SystemError(::GetLastError());
    return false;
  }
  if (name == L"delete-file") {
    if (::DeleteFileW(paths[0].c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    *detail = SystemError(::GetLastError());
    return false;
  }
  if (name == L"expect-file" || name == L"expect-no-file") {
    const bool want = name == L"expect-file";
    if (Exists(paths[0]) == want) return true;
    *detail = Quote(paths[0]) + (want ? L" does not exist" : L" exists");
    return false;
  }
  if (name == L"setenv") {
    // Programs started afterwards inherit it; a value is taken literally.
    if (::SetEnvironmentVariableW(args[0].c_str(), paths[1].c_str())) return true;
    *detail = SystemError(::GetLastError());
    return false;
  }
  if (name == L"cd") {
    if (::SetCurrentDirectoryW(paths[0].c_str())) return true;
    *detail = SystemError(::GetLastError());
    return false;
  }
  if (name == L"wait-match" || name == L"expect-no-match") {
    const bool want = name == L"wait-match";
    DWORD ms = 0;
    if (want && !wait_arg(1, &ms)) return false;
    const DWORD start = ::GetTickCount();
    for (;;) {
      WIN32_FIND_DATAW found;
      const HANDLE find = ::FindFirstFileW(paths[0].c_str(), &found);
      const bool matched = find != INVALID_HANDLE_VALUE;
      if (matched) ::FindClose(find);
      if (matched == want) {
        if (matched) *detail = found.cFileName;
        return true;
      }
      if (!want) {
        *detail = Quote(found.cFileName) + L" matches";
        return false;
      }
      if (::GetTickCount() - start >= ms) {
        *detail = L"nothing matched within " + std::to_wstring(ms) + L" ms";
        return false;
      }
      ::Sleep(kPollMs);
    }
  }
  if (name == L"expect-absent-or-same" || name == L"expect-installed") {
    // Files that a killed run may have been replacing are never anything but
    // absent or the whole payload; after a completed run every payload but
    // the skipped ones is in place with its bytes.
    const bool absent_allowed = name == L"expect-absent-or-same";
    std::vector<std::pair<std::wstring, std::wstring>> pairs;
    const DWORD attributes = ::GetFileAttributesW(paths[1].c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      WIN32_FIND_DATAW found;
      const HANDLE find = ::FindFirstFileW((paths[1] + L"\\*").c_str(), &found);
      if (find != INVALID_HANDLE_VALUE) {
        do {
          if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
          const std::wstring file = found.cFileName;
          bool skipped = false;
          for (size_t i = 2; i < args.size(); ++i) skipped = skipped || ::lstrcmpiW(args[i].c_str(), file.c_str()) == 0;
          if (!skipped) pairs.emplace_back(paths[0] + L"\\" + file, paths[1] + L"\\" + file);
        } while (::FindNextFileW(find, &found));
        ::FindClose(find);
      }
    } else {
      pairs.emplace_back(paths[0], paths[1]);
    }
    size_t absent = 0;
    for (const auto& [target_path, payload_path] : pairs) {
      if (!Exists(target_path)) {
        ++absent;
        if (absent_allowed) continue;
        *detail = Quote(target_path) + L" is missing";
        return false;
      }
      std::string target, payload;
      if (!ReadAll(target_path, &target) || !ReadAll(payload_path, &payload)) {
        *detail = L"cannot read " + Quote(target_path) + L": " + SystemError(::GetLastError());
        return false;
      }
      if (target != payload) {
        *detail = Quote(target_path) + L" has " + std::to_wstring(target.size()) + L" bytes, the payload " +
                  std::to_wstring(payload.size());
        return false;
      }
    }
    *detail = std::to_wstring(pairs.size() - absent) + L" same as the payload, " + std::to_wstring(absent) +
              L" absent";
    return true;
  }
  if (name == L"expect-same-file") {
    std::string a, b;
    for (int i = 0; i < 2; ++i) {
      if (!ReadAll(paths[i], i == 0 ? &a : &b)) {
        *detail = L"cannot read " + Quote(paths[i]) + L": " + SystemError(::GetLastError());
        return false;
      }
    }
    if (a == b) {
      *detail = std::to_wstring(a.size()) + L" bytes";
      return true;
    }
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    *detail = L"sizes " + std::to_wstring(a.size()) + L" and " + std::to_wstring(b.size()) + L", first difference at byte " +
              std::to_wstring(at);
    return false;
  }
  if (name == L"hold-file") return HoldFile(paths[0], detail);
  // release-file
  const auto held = held_files_.find(paths[0]);
  if (held == held_files_.end()) {
    *detail = Quote(paths[0]) + L" is not held";
    return false;
  }
  ::CloseHandle(held->second);
  held_files_.erase(held);
  return true;
}

bool ScenarioRunner::Start(const std::vector<std::wstring>& args, std::wstring* detail) {
  for (const auto& process : processes_) {
    if (process->name == args[0] && process->Running()) {
      *detail = args[0] + L" is still running";
      return false;
    }
  }
  const std::wstring program = HostToWinePath(args[1]);
  std::wstring command_line = QuoteArgument(program);
  for (size_t i = 2; i < args.size(); ++i) command_line += L" " + QuoteArgument(args[i]);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
    *detail = L"cannot start " + Quote(program) + L": " + SystemError(::GetLastError());
    return false;
  }
  ::CloseHandle(info.hThread);
  auto process = std::make_unique<Process>();
  process->name = args[0];
  process->handle = info.hProcess;
  process->id = info.dwProcessId;
  processes_.push_back(std::move(process));
  variables_[args[0] + L".pid"] = std::to_wstring(info.dwProcessId);
  *detail = L"pid " + std::to_wstring(info.dwProcessId);
  return true;
}

bool ScenarioRunner::WaitExit(const std::vector<std::wstring>& args, std::wstring* detail) {
  Process* process = FindProcess(args[0], detail);
  if (!process) return false;
  long long want = 0, ms = timeout_ms_;
  const bool any = args[1] == L"any";
  if ((!any && !ParseNumber(args[1], &want)) || (args.size() > 2 && !ParseNumber(args[2], &ms))) {
    *detail = L"usage: wait-exit NAME CODE|any [MS]";
    return false;
  }
  const ULONGLONG start = ::GetTickCount64();
  if (::WaitForSingleObject(process->handle, static_cast<DWORD>(ms)) != WAIT_OBJECT_0) {
    *detail = args[0] + L" still runs after " + std::to_wstring(ms) + L" ms";
    return false;
  }
  DWORD code = 0;
  ::GetExitCodeProcess(process->handle, &code);
  *detail = L"exit code " + std::to_wstring(code) + L" " + After(static_cast<DWORD>(::GetTickCount64() - start));
  if (any || static_cast<DWORD>(want) == code) return true;
  *detail += L"; expected " + args[1];
  return false;
}

bool ScenarioRunner::Kill(const std::vector<std::wstring>& args, std::wstring* detail) {
  Process* process = FindProcess(args[0], detail);
  if (!process) return false;
  if (!process->Running()) {
    *detail = args[0] + L" had already ended";
    return false;
  }
  ::TerminateProcess(process->handle, 1);
  return ::WaitForSingleObject(process->handle, timeout_ms_) == WAIT_OBJECT_0;
}

bool ScenarioRunner::HoldFile(const std::wstring& path, std::wstring* detail) {
  if (held_files_.count(path)) {
    *detail = Quote(path) + L" is already held";
    return false;
  }
  // No sharing at all: any other open, delete or copy over it fails with 32.
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *detail = L"cannot open " + Quote(path) + L": " + SystemError(::GetLastError());
    return false;
  }
  held_files_[path] = file;
  return true;
}

void ScenarioRunner::Cleanup() {
  for (auto& held : held_files_) ::CloseHandle(held.second);
  held_files_.clear();
  for (auto& process : processes_) {
    if (!process->Running()) continue;
    ::TerminateProcess(process->handle, 1);
    ::WaitForSingleObject(process->handle, 5000);
    Print(L"cleanup: ended " + process->name + L" (pid " + std::to_wstring(process->id) + L")\n");
  }
  processes_.clear();
}

}  // namespace harness
