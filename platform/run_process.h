// Starting a program and waiting for it.
#pragma once

#include <string>

// Runs `command_line` (passed unchanged; quoting is the caller's business),
// waits without limit and returns the child's exit code. 1 when the process
// could not be created or waited for; 0 when its exit code cannot be read.
int RunProcess(const std::wstring& command_line);
