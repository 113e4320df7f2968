// A scenario: lines of steps that start programs, watch and drive their
// windows and message boxes, and check files and exit codes. The steps are
// rows of one table (name, number of arguments, usage, handler); a scenario
// is checked against it as a whole before its first step runs. The step
// syntax is described in tests/harness/README.md.
#pragma once

#include <string>
#include <vector>

#include "tests/harness/run_state.h"
#include "tests/harness/scenario_file.h"

namespace harness {

// The fault of a step against the step table, or empty: an unknown name
// (with the usage of the step it most likely meant) or a number of words
// out of the step's bounds (with its usage). The number of words does not
// depend on variables, so a whole scenario is checked before it runs.
std::wstring StepFault(const Step& step);

class ScenarioRunner {
 public:
  void Define(const std::wstring& name, const std::wstring& value) { state_.Define(name, value); }

  // Runs steps in order and prints each one's outcome; stops at the
  // first failure. True when every step passed. Programs still running and
  // held files are ended and released when the runner goes.
  bool Run(const std::vector<Step>& steps);

 private:
  std::wstring LatestLogTail() const;

  RunState state_;
};

}  // namespace harness
