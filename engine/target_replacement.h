// Putting a new file in place of an installed one in one step.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

// How ReplaceTargetFile put the new file in place.
enum class ReplacementWay {
  kNotReplaced,
  // Renamed over the target in one step.
  kOneStep,
  // Renamed over the target in one step although other programs have it
  // open (FileRenameInfoEx with POSIX semantics, Windows 10 1709 and later).
  kOverOpenTarget,
  // The system refused every rename over the target (NTFS refuses one while
  // the target has any open handle, even one that shares deletion, and
  // while it is mapped as an image): the target was renamed aside by
  // TargetKeeping::set_aside, and the new file moved into its name.
  kSetAside,
  // Not replaced: another program has the target open without sharing
  // deletion, or every way above was refused while it has it open or
  // mapped.
  kRefusedAsInUse,
};

// What the caller does around a replacement to keep the installed file.
struct TargetKeeping {
  // Runs after the flush and before the rename, and keeps the installed
  // file: by a second name elsewhere on the volume, which the rename leaves
  // to the earlier file (the target stays until the rename), or, where the
  // volume has no hard links, by moving it away (the target is then absent
  // until the rename); its error stops the replacement.
  std::function<DWORD()> keep_installed;
  // Runs when every rename over the target is refused as in use, and
  // renames the target itself away (to where keep_installed keeps it; a
  // rename of a file that others have open or mapped is allowed where a
  // rename over it is not); the new file is then moved into the free name.
  // Unset: the refusal is returned.
  std::function<DWORD()> set_aside;
};

// Puts `source` in place of `target` so that `target` is at every moment
// either the earlier file or the whole new one, and is never absent: the
// copy goes to a temporary name beside the target, is flushed to disk, and
// is then renamed over the target in one step, first by a rename that
// supersedes a target others have open, where the system has one, else by
// MoveFileExW. A read-only target is replaced. A rename that the system
// refuses because another program has the target open at that moment (a
// reader sharing deletion, as the system's loader does) is tried again as
// RetryWhileInUse says; one still refused then is left to
// `keeping.set_aside`, and only then is the target absent, between the two
// renames. ERROR_SUCCESS, or the system error of the step that failed; the
// temporary file is then removed and the target left as it was (a second
// name that keep_installed made stays, and the target with it), except
// after a set-aside whose move-in failed: the target is then absent, and
// kept where set_aside put it. `way`, when given, says how the file went.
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
                        const TargetKeeping& keeping = {}, SourceUse source_use = SourceUse::kCopied,
                        ReplacementWay* way = nullptr);

// The renames ReplaceTargetFile makes over the target, replaceable in tests
// that refuse them as NTFS does while the target is open or mapped. Each
// returns ERROR_SUCCESS or the system error.
struct TargetReplacementSystem {
  // Renames `from` over `to` with FileRenameInfoEx, replacing and with POSIX
  // semantics; where the system lacks it, ERROR_PROC_NOT_FOUND or the
  // system's refusal of the class or flags (ERROR_INVALID_PARAMETER,
  // ERROR_NOT_SUPPORTED).
  DWORD (*renameOverOpen)(const std::wstring& from, const std::wstring& to);
  // MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH).
  DWORD (*renameOver)(const std::wstring& from, const std::wstring& to);
};
TargetReplacementSystem& GetTargetReplacementSystem();

// The temporary name ReplaceTargetFile uses beside `target`.
std::wstring ReplacementPath(const std::wstring& target);

// Runs `rename` (a rename over a file that others may open) and, while it
// fails with ERROR_ACCESS_DENIED or ERROR_SHARING_VIOLATION (the file to be
// replaced is open in another program), again after a pause of
// RENAME_RETRY_PAUSE_MS, at most RENAME_ATTEMPTS times in all (about two
// seconds): a program that opens the file for a moment lets it pass, one
// that keeps it open gets the last error returned.
DWORD RetryWhileInUse(const std::function<DWORD()>& rename);
// The errors RetryWhileInUse tries again on: a rename refused because
// another program has the file open or mapped.
bool IsRefusedAsInUse(DWORD error);
inline constexpr int RENAME_ATTEMPTS = 100;
inline constexpr DWORD RENAME_RETRY_PAUSE_MS = 20;
