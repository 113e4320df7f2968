#include "process/files_in_use.h"

#include <tlhelp32.h>

#include "platform/scoped_handle.h"

namespace {

// The value PROCESS_ALL_ACCESS has in the headers of the versions before
// Vista; newer versions accept it too, and it includes SYNCHRONIZE for the
// wait after ending.
constexpr DWORD PROCESS_END_ACCESS = 0x1F0FFF;

// A snapshot can fail transiently with ERROR_BAD_LENGTH while the target
// process loads or unloads modules; the documented remedy is to try again.
constexpr int SNAPSHOT_ATTEMPTS = 3;

wchar_t UpperAscii(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

std::wstring UpperAscii(const std::wstring& text) {
  std::wstring upper(text);
  for (wchar_t& c : upper) c = UpperAscii(c);
  return upper;
}

bool EqualsIgnoringAsciiCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

std::wstring AfterLastBackslash(const wchar_t* path) {
  const std::wstring text(path);
  const size_t slash = text.find_last_of(L'\\');
  return slash == std::wstring::npos ? text : text.substr(slash + 1);
}

av::ScopedFileHandle TakeSnapshot(DWORD flags, DWORD process_id) {
  av::ScopedFileHandle snapshot;
  for (int attempt = 0; attempt < SNAPSHOT_ATTEMPTS && !snapshot; ++attempt) {
    snapshot.Reset(::CreateToolhelp32Snapshot(flags, process_id));
    if (!snapshot && ::GetLastError() != ERROR_BAD_LENGTH) break;
  }
  return snapshot;
}

// True when one of the process's modules is a target loaded from a folder
// path that contains the target's sub-path.
bool ProcessHoldsTarget(DWORD process_id, const TargetFileMap& targets) {
  const av::ScopedFileHandle modules = TakeSnapshot(TH32CS_SNAPMODULE, process_id);
  if (!modules) return false;
  MODULEENTRY32W module = {};
  module.dwSize = sizeof(module);
  if (!::Module32FirstW(modules.Get(), &module)) return false;
  do {
    const std::wstring name = AfterLastBackslash(module.szModule);
    for (const auto& [file_name, sub_path] : targets) {
      if (!EqualsIgnoringAsciiCase(name, file_name)) continue;
      if (UpperAscii(module.szExePath).find(UpperAscii(sub_path)) != std::wstring::npos) return true;
    }
  } while (::Module32NextW(modules.Get(), &module));
  return false;
}

void EndProcess(DWORD process_id, DWORD exit_wait_ms) {
  const av::ScopedHandle process(::OpenProcess(PROCESS_END_ACCESS, FALSE, process_id));
  if (!process) return;  // another user's process, or already gone: it is left alone
  ::TerminateProcess(process.Get(), 0);
  // The pipeline comes next and must not race a dying process for its files.
  ::WaitForSingleObject(process.Get(), exit_wait_ms);
}

}  // namespace

void FindProcessesUsingTargets(const TargetFileMap& targets, InUseProcessMap* found) {
  found->clear();
  const av::ScopedFileHandle processes = TakeSnapshot(TH32CS_SNAPPROCESS, 0);
  if (!processes) return;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  if (!::Process32FirstW(processes.Get(), &entry)) return;
  do {
    if (ProcessHoldsTarget(entry.th32ProcessID, targets)) {
      (*found)[entry.th32ProcessID] = AfterLastBackslash(entry.szExeFile);
    }
  } while (::Process32NextW(processes.Get(), &entry));
}

std::wstring FormatInUseProcessList(const InUseProcessMap& found) {
  std::wstring list;
  for (const auto& [process_id, name] : found) {
    list += L"\t* " + name + L" ( PID: " + std::to_wstring(process_id) + L" )\n";
  }
  return list;
}

std::wstring FormatInUseQuestion(const std::wstring& question_format, const std::wstring& list) {
  std::wstring text;
  bool list_placed = false;
  for (size_t i = 0; i < question_format.size(); ++i) {
    if (question_format[i] == L'%' && i + 1 < question_format.size()) {
      const wchar_t next = question_format[i + 1];
      if (next == L'%') {
        text += L'%';
        ++i;
        continue;
      }
      if (next == L's' && !list_placed) {
        text += list;
        list_placed = true;
        ++i;
        continue;
      }
    }
    text += question_format[i];
  }
  return text;
}

int CloseProcessesUsingTargets(const TargetFileMap& targets, const std::wstring& question_format,
                               const AskUserFunction& ask_user, DWORD exit_wait_ms) {
  InUseProcessMap found;
  FindProcessesUsingTargets(targets, &found);
  if (found.empty()) return 1;
  const std::wstring question = FormatInUseQuestion(question_format, FormatInUseProcessList(found));
  if (ask_user(question) == IDNO) return 0;
  // Scanned again: holders the user closed meanwhile are gone, and holders
  // that started while the question was open are ended too.
  FindProcessesUsingTargets(targets, &found);
  for (const auto& entry : found) EndProcess(entry.first, exit_wait_ms);
  return 1;
}
