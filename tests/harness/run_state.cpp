#include "tests/harness/run_state.h"

#include "tests/harness/step_support.h"
#include "tests/harness/text.h"

namespace harness {

RunState::RunState() {
  wchar_t folder[MAX_PATH] = {};
  if (::GetEnvironmentVariableW(L"ProgramW6432", folder, MAX_PATH) ||
      ::GetEnvironmentVariableW(L"ProgramFiles", folder, MAX_PATH)) {
    Define(L"ProgramFiles", folder);
    Define(L"ProgramFiles64", folder);
  }
  if (::GetEnvironmentVariableW(L"ProgramFiles(x86)", folder, MAX_PATH)) {
    Define(L"ProgramFilesX86", folder);
    Define(L"ProgramFiles32", folder);
  }
  const DWORD length = ::GetTempPathW(MAX_PATH, folder);
  if (length > 0) Define(L"TEMP", std::wstring(folder, length - (folder[length - 1] == L'\\' ? 1 : 0)));
}

RunState::~RunState() {
  held_files.clear();
  held_mutexes.clear();
  for (StartedProcess& process : processes) {
    if (!process.Running()) continue;
    ::TerminateProcess(process.handle.Get(), 1);
    ::WaitForSingleObject(process.handle.Get(), 5000);
    Print(L"cleanup: ended " + process.name + L" (pid " + std::to_wstring(process.id) + L")\n");
  }
}

void RunState::Define(const std::wstring& name, const std::wstring& value) {
  variables[name] = HostToWinePath(value);
}

bool RunState::Expand(const std::wstring& word, std::wstring* expanded, std::wstring* detail) const {
  expanded->clear();
  for (size_t i = 0; i < word.size(); ++i) {
    if (word.compare(i, 2, L"${") != 0) {
      *expanded += word[i];
      continue;
    }
    // The closing brace of this reference; a reference inside the name
    // (`${ProgramFiles${BITS}}`) is expanded first.
    size_t end = i + 2;
    for (int depth = 1; end < word.size(); ++end) {
      if (word.compare(end, 2, L"${") == 0) {
        ++depth;
        ++end;
      } else if (word[end] == L'}' && --depth == 0) {
        break;
      }
    }
    std::wstring name;
    if (end >= word.size()) {
      *detail = L"unclosed variable " + word.substr(i);
      return false;
    }
    if (!Expand(word.substr(i + 2, end - i - 2), &name, detail)) return false;
    const auto it = variables.find(name);
    if (it == variables.end()) {
      *detail = L"unknown variable ${" + name + L"}";
      return false;
    }
    *expanded += it->second;
    i = end;
  }
  return true;
}

StartedProcess* RunState::FindProcess(const std::wstring& name, std::wstring* detail) {
  for (auto it = processes.rbegin(); it != processes.rend(); ++it) {
    if (it->name == name) return &*it;
  }
  *detail = L"no process started as " + Quote(name);
  return nullptr;
}

bool RunState::WaitLimit(const Args& args, size_t index, DWORD* ms, std::wstring* detail) const {
  if (index < args.size()) return MillisecondsArg(args, index, ms, detail);
  *ms = timeout_ms;
  return true;
}

}  // namespace harness
