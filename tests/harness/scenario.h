// A scenario: lines of steps that start programs, watch and drive their
// windows and message boxes, and check files and exit codes. The steps are
// rows of one table (name, number of arguments, usage, handler); a scenario
// is checked against it as a whole before its first step runs. The step
// syntax is described in tests/harness/README.md.
#pragma once

#include <string>
#include <vector>

#include "tests/harness/run_state.h"

namespace harness {

struct Step {
  int line = 0;                     // 1-based line in the scenario, or argument number
  std::vector<std::wstring> words;  // the step's name and its arguments, unexpanded
};

// Splits one line into words: blanks separate, double quotes group (a \" in
// quotes does not end them), "#" at a word's start begins a comment. An
// empty result is a blank or comment line. False on an unclosed quote.
bool SplitStepLine(const std::wstring& line, std::vector<std::wstring>* words);

// Adds one message per step whose name is unknown or whose number of words
// is out of its bounds, naming its line and the usage. True when there is
// none. The number of words does not depend on variables, so this holds
// for steps whose values are set only while the scenario runs.
bool CheckSteps(const std::vector<Step>& steps, std::vector<std::wstring>* errors);

class ScenarioRunner {
 public:
  void Define(const std::wstring& name, const std::wstring& value) { state_.Define(name, value); }

  // Runs checked steps in order and prints each one's outcome; stops at the
  // first failure. True when every step passed. Programs still running and
  // held files are ended and released when the runner goes.
  bool Run(const std::vector<Step>& steps);

 private:
  RunState state_;
};

}  // namespace harness
