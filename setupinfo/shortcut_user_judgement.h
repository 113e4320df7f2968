// Judging a folder of the user's own places with the user's rights, so that
// no shortcut lands where the user could not write.
#pragma once

#include <string>

#include "setupinfo/shortcut_entry.h"
#include "setupinfo/shortcut_user.h"

// Judges the folder of `entry` in the user's own places with `user`'s
// rights. Where the user's token can be impersonated, the folder is opened
// again as the user through `user_folders` and *folder becomes that one;
// where the token only identifies the user (what the system gives a caller
// without the TCB privilege), the system's access check of the folder's
// access list decides. Without a linked token nothing is judged. False with
// the reason in *reason.
bool JudgeAsUser(ShortcutUser* user, ShortcutFolders* user_folders, const ShortcutEntry& entry,
                 const ShortcutFolder** folder, std::wstring* reason);
