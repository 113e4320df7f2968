// The older options' tokenizer ("/S", "-US", "-K", "-X": key and value pairs,
// apostrophes quoting too) and the key/value map it fills.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

// Options by key, each key once. Keys compare by their UTF-16 code units, so
// lookups are exact and case-sensitive ("/S" and "/s" are different keys).
using OptionMap = std::map<std::wstring, std::wstring>;

// Reads the next token. A non-empty `source` becomes the process-wide source
// and restarts reading at its first character; an empty `source` continues
// where the previous call stopped. Characters are appended to `token`.
// Double quotes and apostrophes toggle a quoted stretch and are dropped; only
// U+0020 outside quotes ends a token. Returns 1 when a blank ended the token
// or the end was reached with `token` non-empty (what it held before the call
// counts), 0 when the end was reached with `token` empty. Not thread-safe:
// only the user-interface thread parses.
int NextToken(const std::wstring& source, std::wstring* token);

// Splits `command_line` into blank-separated tokens, skips a leading program
// path (a first token containing ".exe") and stores the recognised pairs in
// `map`: "/S" (any letter case) as "FALSE", and "-K", "-X", "-US" (any
// letter case) with their non-empty values, each under the key as written.
// The unattended options "/QUIET" and "/LOG" are not this tokenizer's: they
// are read by the system's rules (platform/system_arguments.h). A line
// longer than COMMAND_LINE_CAPACITY - 1 characters is not parsed at all, so
// no cut-off value is ever stored. Always returns 1.
inline constexpr size_t COMMAND_LINE_CAPACITY = 2048;
int ParseCommandLine(OptionMap* map, const std::wstring& command_line);

// The pairs that ParseCommandLine reads from `command_line` and that have
// no effect, each as "key value" (or "key" without a value): every key other
// than "/S", "-US", "-K" and "-X" as written there (a "/s" is stored but
// never looked up), and "-US", "-K" or "-X" without a value. In the order
// they stand; none for a line that ParseCommandLine does not parse.
std::vector<std::wstring> UnusedOptions(const std::wstring& command_line);

// The pairs that ParseCommandLine reads from `command_line` whose value is
// itself one of the keys "/S", "-US", "-K" or "-X" (any letter case), as
// (key, value) in the order they stand: "/S -US true" pairs "/S" with
// "-US", so "-US" is no option there. None for a line that ParseCommandLine
// does not parse.
std::vector<std::pair<std::wstring, std::wstring>> KeysTakenAsValues(const std::wstring& command_line);

// Whether two option keys or values are equal without regard to letter case.
bool EqualsNoCase(const std::wstring& a, const std::wstring& b);
