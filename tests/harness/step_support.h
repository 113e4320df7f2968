// Helpers the step handlers share: reading arguments, polling, messages.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "tests/harness/run_state.h"

namespace harness {

// A whole word as a decimal, 0x hex or 0 octal number.
bool ParseNumber(const std::wstring& word, long long* value);

// args[index] as a number of milliseconds (not negative).
bool MillisecondsArg(const Args& args, size_t index, DWORD* ms, std::wstring* detail);

// args[index] as a control id (decimal or 0x hex).
bool ControlIdArg(const Args& args, size_t index, int* id, std::wstring* detail);

// args[index] as yes or no.
bool YesNoArg(const Args& args, size_t index, bool* value, std::wstring* detail);

// Calls `check` every 50 ms until it is true or `ms` have passed; `state`
// keeps what the last call saw and `waited` how long it took.
bool Await(DWORD ms, const std::function<bool(std::wstring*)>& check, std::wstring* state, DWORD* waited);

// "after N ms".
std::wstring After(DWORD waited);

// "error N: <the system's text>".
std::wstring SystemError(DWORD code);

}  // namespace harness
