// Putting a new file in place of an installed one in one step.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

// Puts `source` in place of `target` so that `target` is at every moment
// either the earlier file or the whole new one: the copy goes to a temporary
// name beside the target, is flushed to disk, and is then moved over the
// target in one step. A read-only target is replaced. `keep_installed`, when
// set, runs after the flush and before the move (it may move the installed
// file away); its error stops the replacement. ERROR_SUCCESS, or the system
// error of the step that failed; the temporary file is then removed and the
// target left as it was.
DWORD ReplaceTargetFile(const std::wstring& source, const std::wstring& target,
                        const std::function<DWORD()>& keep_installed = {});

// The temporary name ReplaceTargetFile uses beside `target`.
std::wstring ReplacementPath(const std::wstring& target);
