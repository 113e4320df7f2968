// Where the shortcut refresh may write, judged by where folders really are:
// final paths of folders opened by handle, so that links, 8.3 names and the
// user's own shell-folder entries change nothing.
#pragma once

#include <string>
#include <vector>

// Whose a place for shortcuts is, which decides whose rights a shortcut is
// judged and written with there.
enum class ShortcutPlaceKind {
  kNone,      // no place for shortcuts
  kUser,      // the user's own: the user's rights
  kAllUsers,  // the machine's: administrators' rights, the installer's own
};

struct ShortcutPlaces {
  // Final paths at or below which a shortcut may go: the user's profile as
  // the system records it (`user_roots`), the all-users Desktop and Start
  // Menu (`all_users_roots`).
  std::vector<std::wstring> user_roots;
  std::vector<std::wstring> all_users_roots;
  // Final paths at or below which none may go, though inside a root: every
  // Startup folder (the user's as recorded and at its default places below
  // the profile, and all users'), where a link would run at each logon.
  std::vector<std::wstring> startups;
};

// Looks the places up now. A folder that does not exist is kept by its path
// as the system names it (nothing can be found below it by final path).
ShortcutPlaces FindShortcutPlaces();

// Whose place `final_path` (a final path as GetFinalPath gives it) is:
// kNone at or below any of `places.startups` or outside every root; else
// kUser at or below a user root (also where an all-users folder lies in the
// profile: the stricter rights apply), else kAllUsers. Letter case is
// ignored.
ShortcutPlaceKind ShortcutPlaceOf(const ShortcutPlaces& places, const std::wstring& final_path);

// True when `path` is `root` or names something below it, letter case aside.
bool IsAtOrBelow(const std::wstring& path, const std::wstring& root);
