#include "tests/harness/steps_window.h"

#include <set>

#include "tests/harness/step_support.h"
#include "tests/harness/text.h"
#include "tests/harness/ui_access.h"

namespace harness {
namespace {

enum class Poll { kOnce, kUntil };  // expect- or wait- step
enum class Match { kExact, kContains };
enum class Property { kVisible, kEnabled };

struct ButtonName {
  const wchar_t* name;
  int id;
};
constexpr ButtonName kButtons[] = {{L"ok", IDOK},         {L"cancel", IDCANCEL}, {L"abort", IDABORT},
                                   {L"retry", IDRETRY},   {L"ignore", IDIGNORE}, {L"yes", IDYES},
                                   {L"no", IDNO},         {L"close", IDCLOSE},   {L"help", IDHELP},
                                   {L"tryagain", IDTRYAGAIN}, {L"continue", IDCONTINUE}};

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

std::set<int> VisibleButtons(HWND box) {
  std::set<int> ids;
  for (const ButtonName& button : kButtons) {
    const HWND control = ::GetDlgItem(box, button.id);
    if (control && ::IsWindowVisible(control)) ids.insert(button.id);
  }
  return ids;
}

std::wstring ControlName(const std::wstring& title, int id) {
  return L"control " + std::to_wstring(id) + L" of " + Quote(title);
}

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

HWND FindBox(const std::wstring& caption, std::wstring* detail) {
  const HWND box = FindMessageBox(caption);
  if (!box) *detail = L"no message box " + Quote(caption);
  return box;
}

bool AwaitWindow(RunState& run, const Args& args, std::wstring* detail, bool want) {
  DWORD ms = 0, waited = 0;
  if (!run.WaitLimit(args, 1, &ms, detail)) return false;
  std::wstring state;
  const bool ok = Await(ms, [&](std::wstring*) { return (FindTopWindow(args[0]) != nullptr) == want; }, &state, &waited);
  *detail = ok ? After(waited) : L"window " + Quote(args[0]) + (want ? L" did not appear" : L" did not go") +
                                     L" within " + std::to_wstring(ms) + L" ms";
  return ok;
}

// TITLE ID TEXT [MS]: the control's text is, or contains, TEXT.
bool ControlText(RunState& run, const Args& args, std::wstring* detail, Poll poll, Match match) {
  int id = 0;
  DWORD ms = 0, waited = 0;
  if (!ControlIdArg(args, 1, &id, detail)) return false;
  if (poll == Poll::kUntil && !run.WaitLimit(args, 3, &ms, detail)) return false;
  const std::wstring want = DecodeEscapes(args[2]);
  const bool contains = match == Match::kContains;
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

// TITLE ID yes|no [MS]: the control is, or is not, visible or enabled.
bool ControlState(RunState& run, const Args& args, std::wstring* detail, Poll poll, Property property) {
  int id = 0;
  bool want = false;
  DWORD ms = 0, waited = 0;
  if (!ControlIdArg(args, 1, &id, detail) || !YesNoArg(args, 2, &want, detail)) return false;
  if (poll == Poll::kUntil && !run.WaitLimit(args, 3, &ms, detail)) return false;
  const bool visibility = property == Property::kVisible;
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

// CAPTION TEXT: the message box's text is, or contains, TEXT.
bool MsgboxText(const Args& args, std::wstring* detail, Match match) {
  const HWND box = FindBox(args[0], detail);
  if (!box) return false;
  const std::wstring text = MessageBoxText(box);
  const std::wstring want = DecodeEscapes(args[1]);
  const bool contains = match == Match::kContains;
  const bool ok = contains ? text.find(want) != std::wstring::npos : text == want;
  if (!ok) {
    *detail = L"message box " + Quote(args[0]) + L" reads " + Quote(text) + L"; expected " +
              (contains ? L"it to contain " : L"") + Quote(want);
  }
  return ok;
}

}  // namespace

bool StepWaitWindow(RunState& run, const Args& args, std::wstring* detail) {
  return AwaitWindow(run, args, detail, true);
}

bool StepWaitNoWindow(RunState& run, const Args& args, std::wstring* detail) {
  return AwaitWindow(run, args, detail, false);
}

bool StepExpectNoWindow(RunState&, const Args& args, std::wstring* detail) {
  DWORD ms = 0, waited = 0;
  if (args.size() > 1 && !MillisecondsArg(args, 1, &ms, detail)) return false;
  // Holds for the whole time: the window must not appear at any moment.
  std::wstring state;
  const bool appeared = Await(ms, [&](std::wstring*) { return FindTopWindow(args[0]) != nullptr; }, &state, &waited);
  *detail = appeared ? L"window " + Quote(args[0]) + L" appeared " + After(waited) : std::wstring();
  return !appeared;
}

bool StepClose(RunState&, const Args& args, std::wstring* detail) {
  const HWND window = FindTopWindow(args[0]);
  if (!window) {
    *detail = L"no visible window " + Quote(args[0]);
    return false;
  }
  ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  return true;
}

bool StepPrint(RunState&, const Args& args, std::wstring* detail) {
  int id = 0;
  if (!ControlIdArg(args, 1, &id, detail)) return false;
  const HWND control = FindWindowControl(args[0], id, detail);
  if (!control) return false;
  *detail = Quote(ReadText(control)) + (::IsWindowVisible(control) ? L" visible" : L" hidden") +
            (::IsWindowEnabled(control) ? L" enabled" : L" disabled");
  return true;
}

bool StepExpectText(RunState& run, const Args& args, std::wstring* detail) {
  return ControlText(run, args, detail, Poll::kOnce, Match::kExact);
}

bool StepWaitText(RunState& run, const Args& args, std::wstring* detail) {
  return ControlText(run, args, detail, Poll::kUntil, Match::kExact);
}

bool StepWaitTextContains(RunState& run, const Args& args, std::wstring* detail) {
  return ControlText(run, args, detail, Poll::kUntil, Match::kContains);
}

bool StepExpectVisible(RunState& run, const Args& args, std::wstring* detail) {
  return ControlState(run, args, detail, Poll::kOnce, Property::kVisible);
}

bool StepWaitVisible(RunState& run, const Args& args, std::wstring* detail) {
  return ControlState(run, args, detail, Poll::kUntil, Property::kVisible);
}

bool StepExpectEnabled(RunState& run, const Args& args, std::wstring* detail) {
  return ControlState(run, args, detail, Poll::kOnce, Property::kEnabled);
}

bool StepWaitEnabled(RunState& run, const Args& args, std::wstring* detail) {
  return ControlState(run, args, detail, Poll::kUntil, Property::kEnabled);
}

bool StepPress(RunState&, const Args& args, std::wstring* detail) {
  int id = 0;
  if (!ControlIdArg(args, 1, &id, detail)) return false;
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

bool StepWaitMsgbox(RunState& run, const Args& args, std::wstring* detail) {
  DWORD ms = 0, waited = 0;
  if (!run.WaitLimit(args, 1, &ms, detail)) return false;
  std::wstring state;
  const bool ok = Await(ms, [&](std::wstring*) { return FindMessageBox(args[0]) != nullptr; }, &state, &waited);
  *detail = ok ? After(waited) : L"no message box " + Quote(args[0]) + L" within " + std::to_wstring(ms) + L" ms";
  return ok;
}

bool StepPrintMsgbox(RunState&, const Args& args, std::wstring* detail) {
  const HWND box = FindBox(args[0], detail);
  if (!box) return false;
  *detail = Quote(MessageBoxText(box)) + L" buttons " + ButtonNames(VisibleButtons(box));
  return true;
}

bool StepExpectMsgboxText(RunState&, const Args& args, std::wstring* detail) {
  return MsgboxText(args, detail, Match::kExact);
}

bool StepExpectMsgboxContains(RunState&, const Args& args, std::wstring* detail) {
  return MsgboxText(args, detail, Match::kContains);
}

bool StepExpectMsgboxButtons(RunState&, const Args& args, std::wstring* detail) {
  const HWND box = FindBox(args[0], detail);
  if (!box) return false;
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

bool StepAnswer(RunState& run, const Args& args, std::wstring* detail) {
  const HWND box = FindBox(args[0], detail);
  if (!box) return false;
  const std::wstring text = MessageBoxText(box);
  const int id = ButtonId(args[1]);
  const HWND button = id ? ::GetDlgItem(box, id) : nullptr;
  if (!button || !::IsWindowVisible(button)) {
    *detail = L"message box " + Quote(args[0]) + L" has no button " + Quote(args[1]) + L"; it has " +
              ButtonNames(VisibleButtons(box));
    return false;
  }
  ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  // Gone before the next step looks for the next box of the same caption.
  DWORD waited = 0;
  std::wstring state;
  if (!Await(run.timeout_ms, [&](std::wstring*) { return !::IsWindow(box) || !::IsWindowVisible(box); }, &state,
             &waited)) {
    *detail = L"message box " + Quote(args[0]) + L" stayed open";
    return false;
  }
  *detail = Quote(text);
  return true;
}

}  // namespace harness
