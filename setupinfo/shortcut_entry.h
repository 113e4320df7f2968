// One "shortcut" entry of the setup-information file: reading it from the
// document, deciding whether it belongs to this installer, and finding the
// folder it names, opened and verified. Nothing here writes a file.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "platform/scoped_handle.h"
#include "setupinfo/shortcut_places.h"
#include "setupinfo/vu_xml.h"

// Buffer of a shortcut file path and of the engine path, terminator included.
inline constexpr size_t SHORTCUT_PATH_CAPACITY = 260;

struct ShortcutEntry {
  std::wstring strId;
  std::wstring strLocation;
  std::wstring strIcon;
  std::wstring strTarget;
  std::wstring strCommand;
};

// Reads the five attributes of the wrapper's current element. False when any
// value does not fit the wrapper's buffer (that value is then empty).
bool ReadShortcutEntry(Vu_Xml* xml, ShortcutEntry* entry);

// True when the entry's command carries "-K" and "-X" (keys exactly so) with
// the values `key` and `extra`, letter case of the values ignored.
bool MatchesInstallerOptions(const ShortcutEntry& entry, const std::wstring& key, const std::wstring& extra);

// The checks of the entry's own text, before anything is opened: a plain
// file name as "id", a location in full, normal form, an icon on a local
// absolute path, and a shortcut path within SHORTCUT_PATH_CAPACITY. False
// with the reason in *reason when one fails.
bool CheckEntryText(const ShortcutEntry& entry, std::wstring* reason);

// The entry's folder, opened and held without delete sharing.
struct ShortcutFolder {
  av::ScopedFileHandle handle;
  std::wstring strFinalPath;  // where it really is
  ShortcutPlaceKind kind = ShortcutPlaceKind::kNone;  // whose place that is
};

// Opens the entry's location as a verified folder (no link or junction on
// its way, final path = the location's long form), with the rights the
// thread acts with, and checks that its final path is a place for shortcuts,
// noting whose. False with the reason in *reason when not.
bool OpenShortcutFolder(const ShortcutEntry& entry, const ShortcutPlaces& places, ShortcutFolder* folder,
                        std::wstring* reason);

// The entries' folders, each opened by OpenShortcutFolder at the first
// request for its location (letter case and a trailing backslash aside) and
// held from then on, so that many entries of one folder cost one open.
class ShortcutFolders {
 public:
  explicit ShortcutFolders(ShortcutPlaces places) : places_(std::move(places)) {}
  ShortcutFolders(const ShortcutFolders&) = delete;
  ShortcutFolders& operator=(const ShortcutFolders&) = delete;

  // The entry's folder, or null with the reason in *reason when it is none
  // for shortcuts.
  const ShortcutFolder* Find(const ShortcutEntry& entry, std::wstring* reason);

 private:
  struct Result {
    ShortcutFolder folder;
    bool bOpened = false;
    std::wstring strReason;
  };
  ShortcutPlaces places_;
  std::map<std::wstring, Result> results_;
};

// The shortcut's file name inside its folder: the id and ".lnk".
std::wstring ShortcutFileName(const ShortcutEntry& entry);

// True when the open `folder` holds a plain file of that name (one name, no
// link) that can be opened for reading without sharing.
bool ShortcutExistsInFolder(HANDLE folder, const std::wstring& file_name);

// The shortcut file that a refresh of the entry writes, or empty when it
// leaves the entry alone: its text fails CheckEntryText, its folder fails
// OpenShortcutFolder (against the places as looked up at the first call,
// each folder opened once and held for the process's life), or a shortcut
// exists and was made for `engine_path` already. Why it is left alone goes to *skip_reason when given.
std::wstring ShortcutFileToRefresh(const ShortcutEntry& entry, const std::wstring& engine_path,
                                   std::wstring* skip_reason = nullptr);

// True when the shortcut file at `path` (".lnk" appended unless it ends so,
// any letter case) can be opened for reading without sharing.
bool ShortcutFileExists(const std::wstring& path);
