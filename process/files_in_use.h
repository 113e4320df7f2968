// Finding the processes that have one of the install targets loaded, asking
// the user, and ending them.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>

// Install target file name -> sub-path that its folder contains
// ("QUORBAND\ARVENTIUM\9.2"). Keys are ordered ordinally, case-sensitively.
using TargetFileMap = std::map<std::wstring, std::wstring>;

// Process identifier -> executable file name (no folder), ascending by id.
using InUseProcessMap = std::map<DWORD, std::wstring>;

// Shows `message` as a Yes/No question and returns IDYES or IDNO.
using AskUserFunction = std::function<int(const std::wstring& message)>;

// Clears `found`, then adds every process that has a module loaded whose file
// name is a key of `targets` (letters A-Z compared without case) and whose
// full path contains that key's sub-path (same comparison). The modules are
// the loader's list of the process; where that cannot be read, the images
// mapped into the process, or, for a 64-bit process seen from a 32-bit one,
// only its program file. A process that cannot be opened is skipped; an empty
// result also means the system would not list processes.
void FindProcessesUsingTargets(const TargetFileMap& targets, InUseProcessMap* found);

// One line per process, in ascending id order: "\t* <name> ( PID: <id> )\n".
std::wstring FormatInUseProcessList(const InUseProcessMap& found);

// Puts `list` where `question_format` has "%s"; "%%" becomes "%".
std::wstring FormatInUseQuestion(const std::wstring& question_format, const std::wstring& list);

// Makes sure no process holds a target before anything is written. When a
// scan finds holders, asks once through `ask_user` with `question_format`
// (string 313) filled with the list; IDNO returns 0 with nothing ended.
// After a Yes, scans again and ends every holder of that second scan with
// exit code 0, waiting up to `exit_wait_ms` for each to be gone, and returns
// 1. A first scan that finds nothing returns 1 at once.
// A holder that cannot be opened keeps running; the result is still 1.
int CloseProcessesUsingTargets(const TargetFileMap& targets, const std::wstring& question_format,
                               const AskUserFunction& ask_user, DWORD exit_wait_ms = 5000);
