// Reading scenarios: lines into steps, with each `include FILE` line
// replaced by the steps of FILE.
#pragma once

#include <string>
#include <vector>

namespace harness {

struct Step {
  std::wstring file;                // empty for the scenario itself, else the included file
  int line = 0;                     // 1-based line in that file, or argument number
  std::vector<std::wstring> words;  // the step's name and its arguments, unexpanded
};

// "line N", or "line N of FILE" for a step of an included file.
std::wstring Where(const Step& step);

// Splits one line into words: blanks separate, double quotes group (a \" in
// quotes does not end them), "#" at a word's start begins a comment. An
// empty result is a blank or comment line. False on an unclosed quote.
bool SplitStepLine(const std::wstring& line, std::vector<std::wstring>* words);

// The fault of one step (an unknown name, a wrong number of words), or empty.
using StepCheck = std::wstring (*)(const Step& step);

// Collects the steps of a scenario. `include FILE` is spliced in while
// reading: FILE is taken relative to the folder of the file that includes
// it (a host path "/..." or a drive path as it is), and its steps are named
// by FILE relative to the scenario's folder. Faults (a file that cannot be
// read, an unclosed quote, a file that includes itself, what `check` finds
// in a step) are collected in `errors` in the order of the lines, each
// naming its line, and reading goes on past them.
class ScenarioReader {
 public:
  explicit ScenarioReader(StepCheck check) : check_(check) {}

  // Reads the scenario file at `path` (a Wine path).
  void ReadFile(const std::wstring& path);

  // Reads one step given as argument `number` of the command line; a file
  // it includes is taken relative to the current folder.
  void ReadLine(const std::wstring& line, int number);

  std::vector<Step> steps;
  std::vector<std::wstring> errors;

 private:
  // `shown` names the file in messages; `includer` is the include step, or
  // null for the scenario itself.
  void ReadFileAs(const std::wstring& path, const std::wstring& shown, const Step* includer);
  void AddLine(const std::wstring& line, Step step, const std::wstring& folder);

  StepCheck check_;
  std::vector<std::wstring> reading_;  // full paths of the files being read, outermost first
};

}  // namespace harness
