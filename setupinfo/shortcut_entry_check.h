// Checks on the untrusted parts of a setup-information entry. The file lies
// where low-integrity programs may write, while the installer runs elevated,
// so an entry must not choose where a file is written beyond the places that
// hold shortcuts anyway. These checks read text only.
#pragma once

#include <string>

// True when `name` can be used as a file name by itself: not empty, no path
// separator or other character a file name cannot hold, no "..", no dot or
// blank at its end (which the system would drop), and no device name (CON,
// NUL, COM1 and the like, with or without extension).
bool IsPlainFileName(const std::wstring& name);

// True when `folder` is written the way the system would write it in full:
// a local absolute path without relative parts, "." or "..", forward
// slashes or anything else the system would rewrite, within MAX_PATH. One
// trailing backslash is allowed. Where it leads is judged elsewhere, on the
// folder opened by handle.
bool IsFullFolderPath(const std::wstring& folder);

// `path` without one trailing backslash, unless it is a drive's root.
std::wstring WithoutTrailingBackslash(std::wstring path);

// True when `icon` is empty (no icon) or a local absolute path ("X:\...");
// UNC paths would make the shell reach out to another machine with the
// user's credentials when it draws the link, and device and "\\?\" forms
// are no icon files.
bool IsIconLocation(const std::wstring& icon);
