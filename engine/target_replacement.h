// Putting a new file in place of an installed one in one step.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

// Puts `source` in place of `target` so that `target` is at every moment
// either the earlier file or the whole new one, and is never absent: the
// copy goes to a temporary name beside the target, is flushed to disk, and
// is then renamed over the target in one step. A read-only target is
// replaced. `keep_installed`, when set, runs after the flush and before the
// rename and keeps the installed file: by a second name elsewhere on the
// volume, which the rename leaves to the earlier file (the target stays
// until the rename), or, where the volume has no hard links, by moving it
// away (the target is then absent until the rename); its error stops the
// replacement. A rename that the system refuses because another program has
// the target open at that moment (a reader sharing deletion, as the system's
// loader does) is tried again as RetryWhileInUse says. ERROR_SUCCESS, or the
// system error of the step that failed; the temporary file is then removed
// and the target left as it was (a second name that `keep_installed` made
// stays, and the target with it).
//
// With SourceUse::kMoved the source is the run's own private copy, which the
// run no longer needs: where it lies on the target's volume it is moved to
// the temporary name instead of copied, so that its bytes are written once.
// It then takes the access list that the target's folder passes on to its
// files, in place of the private folder's administrators-only one, and is
// flushed and renamed as a copy would be. Where it cannot be moved (another
// volume), it is copied as with SourceUse::kCopied.
enum class SourceUse { kCopied, kMoved };
DWORD ReplaceTargetFile(const std::wstring& source, const std::wstring& target,
                        const std::function<DWORD()>& keep_installed = {},
                        SourceUse source_use = SourceUse::kCopied);

// The temporary name ReplaceTargetFile uses beside `target`.
std::wstring ReplacementPath(const std::wstring& target);

// Runs `rename` (a rename over a file that others may open) and, while it
// fails with ERROR_ACCESS_DENIED or ERROR_SHARING_VIOLATION (the file to be
// replaced is open in another program), again after a pause of
// RENAME_RETRY_PAUSE_MS, at most RENAME_ATTEMPTS times in all (about two
// seconds): a program that opens the file for a moment lets it pass, one
// that keeps it open gets the last error returned.
DWORD RetryWhileInUse(const std::function<DWORD()>& rename);
inline constexpr int RENAME_ATTEMPTS = 100;
inline constexpr DWORD RENAME_RETRY_PAUSE_MS = 20;
