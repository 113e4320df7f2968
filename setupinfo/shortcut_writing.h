// Placing a shortcut's link file in its held folder: written there in
// place when the name is free, else saved in the private folder and moved
// in through the folder's handle.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "setupinfo/shortcut_entry.h"
#include "setupinfo/shortcut_user.h"

// The private folder that links which replace a file are saved in before
// their move, made when first needed, and how many were saved there.
struct ShortcutSaving {
  // Makes the administrators-only folder: ERROR_SUCCESS with its path and a
  // trailing backslash, or the error.
  std::function<DWORD(std::wstring*)> makePrivateFolder;
  std::wstring strPrivateFolder;  // made at the first link saved
  unsigned nSaved = 0;
};

// Writes the entry's link to `engine_path` into the held `folder`, acting as
// `writer` where its token can be impersonated (null: with the installer's
// own rights). A new one is created there in place; one that replaces a
// file is saved in the private folder, then moved into the held folder
// through its handle, replacing whatever has its name there, a link
// included, without following it. A copy that could not be moved is
// removed. The HRESULT of the step that failed; a folder exchanged meanwhile
// gives ERROR_REPARSE_ATTRIBUTE_CONFLICT.
HRESULT WriteShortcut(ShortcutSaving* saving, const std::wstring& engine_path, const ShortcutEntry& entry,
                      const ShortcutFolder& folder, const ShortcutUser* writer);
