// A scenario: lines of steps that start programs, watch and drive their
// windows and message boxes, and check files and exit codes. The step syntax
// is described in tests/harness/README.md.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace harness {

struct Step {
  int line = 0;                      // 1-based line in the scenario, or argument number
  std::vector<std::wstring> words;   // the step's name and its arguments, unexpanded
};

// Splits one line into words: blanks separate, double quotes group (a \" in
// quotes does not end them), "#" at a word's start begins a comment. An
// empty result is a blank or comment line. False on an unclosed quote.
bool SplitStepLine(const std::wstring& line, std::vector<std::wstring>* words);

class ScenarioRunner {
 public:
  ScenarioRunner();
  ~ScenarioRunner();  // ends every process still running and releases held files

  void Define(const std::wstring& name, const std::wstring& value);

  // Runs the steps in order and prints each one's outcome; stops at the first
  // failure. True when every step passed.
  bool Run(const std::vector<Step>& steps);

 private:
  struct Process;
  bool RunStep(const std::vector<std::wstring>& words, std::wstring* detail);
  bool Expand(const std::wstring& word, std::wstring* expanded, std::wstring* detail) const;
  Process* FindProcess(const std::wstring& name, std::wstring* detail);

  bool Start(const std::vector<std::wstring>& args, std::wstring* detail);
  bool WaitExit(const std::vector<std::wstring>& args, std::wstring* detail);
  bool Kill(const std::vector<std::wstring>& args, std::wstring* detail);
  bool HoldFile(const std::wstring& path, std::wstring* detail);
  void Cleanup();

  std::map<std::wstring, std::wstring> variables_;
  std::vector<std::unique_ptr<Process>> processes_;
  std::map<std::wstring, HANDLE> held_files_;
  DWORD timeout_ms_ = 60000;
};

}  // namespace harness
