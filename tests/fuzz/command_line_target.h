// Feeds one input to the command-line tokenizer and checks its results
// against the contract in platform/older_options.h.
#pragma once

#include <string>

namespace avfuzz {

// Parses `line` with ParseCommandLine, reads it with NextToken and checks
// the pairs KeysTakenAsValues names against the same model; returns
// an empty string when every check held, else what was violated.
std::string CheckCommandLine(const std::wstring& line);

// The two wide-string views of one input: its bytes as UTF-8 (invalid
// sequences become U+FFFD), and as raw UTF-16LE code units.
std::wstring CommandLineFromUtf8(const std::string& bytes);
std::wstring CommandLineFromUtf16(const std::string& bytes);

}  // namespace avfuzz
