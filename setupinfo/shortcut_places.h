// Where the shortcut refresh may write, judged by where folders really are:
// final paths of folders opened by handle, so that links, 8.3 names and the
// user's own shell-folder entries change nothing.
#pragma once

#include <string>
#include <vector>

struct ShortcutPlaces {
  // Final paths at or below which a shortcut may go: the user's profile as
  // the system records it, the all-users Desktop and Start Menu.
  std::vector<std::wstring> roots;
  // Final paths at or below which none may go, though inside a root: every
  // Startup folder (the user's as recorded and at its default places below
  // the profile, and all users'), where a link would run at each logon.
  std::vector<std::wstring> startups;
};

// Looks the places up now. A folder that does not exist is kept by its path
// as the system names it (nothing can be found below it by final path).
ShortcutPlaces FindShortcutPlaces();

// True when `final_path` (a final path as GetFinalPath gives it) lies at or
// below one of `places.roots` and not at or below any of `places.startups`.
// Letter case is ignored.
bool IsShortcutPlace(const ShortcutPlaces& places, const std::wstring& final_path);

// True when `path` is `root` or names something below it, letter case aside.
bool IsAtOrBelow(const std::wstring& path, const std::wstring& root);
