// Checks on the untrusted parts of a setup-information entry. The file lies
// where low-integrity programs may write, while the installer runs elevated,
// so an entry must not choose where a file is written beyond the places that
// hold shortcuts anyway.
#pragma once

#include <string>

// True when `name` can be used as a file name by itself: not empty, no path
// separator or other character a file name cannot hold, no "..", no dot or
// blank at its end (which the system would drop), and no device name (CON,
// NUL, COM1 and the like, with or without extension).
bool IsPlainFileName(const std::wstring& name);

// True when `folder` is the full, normalised path of an existing folder at or
// below the current user's or all users' Desktop or Start Menu folder, and no
// folder between that root and `folder` is a junction or symbolic link. The
// Startup folders (per user and all users, as the shell names them) and
// everything below them are refused: a link there would start a program at
// every logon. One trailing backslash is allowed.
bool IsShortcutFolder(const std::wstring& folder);

// True when `icon` is empty (no icon) or a local absolute path ("X:\...");
// UNC paths would make the shell reach out to another machine with the
// user's credentials when it draws the link, and device and "\\?\" forms
// are no icon files.
bool IsIconLocation(const std::wstring& icon);

// True when nothing is at `path`, or a plain file with one name is: writing
// there cannot reach another file through a link.
bool IsReplaceableFile(const std::wstring& path);
