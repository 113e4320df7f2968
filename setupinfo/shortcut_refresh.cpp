#include "setupinfo/shortcut_refresh.h"

#include <memory>

#include "platform/error_text.h"
#include "platform/number_text.h"
#include "platform/older_options.h"
#include "platform/system_folders.h"
#include "setupinfo/shortcut_entry.h"
#include "setupinfo/shortcut_places.h"
#include "setupinfo/shortcut_user.h"
#include "setupinfo/shortcut_user_judgement.h"
#include "setupinfo/shortcut_writing.h"
#include "setupinfo/vu_xml.h"

namespace {

using LogFn = std::function<void(const std::wstring&)>;

// What one refresh looks up once and uses for every entry.
struct RefreshRun {
  explicit RefreshRun(const ShortcutPlaces& places) : folders(places), user_folders(places) {}
  // The entries' folders opened with the installer's own rights, and those
  // of the user's own places opened again as the user where the user's
  // token can be impersonated.
  ShortcutFolders folders;
  ShortcutFolders user_folders;
  ShortcutUser user;
  ShortcutSaving saving;
  std::wstring strEnginePath;
};

// How the log names an entry: by its id, or by its place in the file when
// the id is empty (a value that did not fit leaves it so).
std::wstring EntryLabel(const ShortcutEntry& entry, unsigned number) {
  if (entry.strId.empty()) return L"shortcut entry " + av::DecimalText(number);
  return L"shortcut \"" + entry.strId + L"\"";
}

// Refreshes one entry that matches this run's options; the log's words for
// what became of it.
std::wstring RefreshEntry(RefreshRun* run, const ShortcutEntry& entry) {
  std::wstring reason;
  if (!CheckEntryText(entry, &reason)) return L"skipped, " + reason;
  // Where the folder really is decides whose rights apply, so it is opened
  // and judged with the installer's own first. The all-users places are
  // administrators', and the installer writes there with its own rights;
  // the user's own places are judged, and written where the token allows,
  // with the user's.
  const ShortcutFolder* folder = run->folders.Find(entry, &reason);
  if (folder == nullptr) return L"skipped, " + reason;
  const ShortcutUser* writer = nullptr;
  if (folder->kind == ShortcutPlaceKind::kUser) {
    if (!JudgeAsUser(&run->user, &run->user_folders, entry, &folder, &reason)) return L"skipped, " + reason;
    writer = &run->user;
  }
  const std::wstring file_name = ShortcutFileName(entry);
  if (ShortcutExistsInFolder(folder->handle.Get(), file_name) && EqualsNoCase(run->strEnginePath, entry.strTarget)) {
    return L"skipped, it exists and names the installed engine";
  }
  const HRESULT result = WriteShortcut(&run->saving, run->strEnginePath, entry, *folder, writer);
  if (FAILED(result)) {
    const DWORD code = HRESULT_FACILITY(result) == FACILITY_WIN32 ? HRESULT_CODE(result) : result;
    if (code == ERROR_REPARSE_ATTRIBUTE_CONFLICT) return L"not created, the folder was exchanged meanwhile";
    return L"not created, " + FormatErrorDetail(code);
  }
  return L"created " + folder->strFinalPath + L'\\' + file_name;
}

}  // namespace

void RefreshShortcuts(const std::wstring& program_files, const ShortcutRefreshOptions& options,
                      const std::function<DWORD(std::wstring*)>& private_folder,
                      const std::function<void(const std::wstring&)>& log) {
  const LogFn write_log = log ? log : [](const std::wstring&) {};
  // Checked before the folder is looked up: without "-US true" nothing at all
  // is touched, not even the LocalLow folder.
  if (!options.bRefresh) return;
  const std::wstring& key = options.strKey;
  const std::wstring& extra = options.strExtra;

  const std::wstring local_low = GetLocalLowFolder();
  if (local_low.empty() || program_files.empty()) {
    write_log(L"shortcuts not refreshed: the user's LocalLow or the Program Files folder is unknown");
    return;
  }
  const std::wstring engine_path = GetInstallDirectory(program_files) + L'\\' + ENGINE_FILE_NAME;
  if (engine_path.size() >= SHORTCUT_PATH_CAPACITY) {
    write_log(L"shortcuts not refreshed: the engine's path is too long");
    return;
  }

  const std::wstring info_file = local_low + SETUP_INFO_SUB_PATH;
  std::unique_ptr<Vu_Xml> xml(new Vu_Xml());
  std::wstring failure;
  if (!xml->Load(info_file, &failure)) {
    write_log(L"setup-information file " + info_file + L" not used: " + failure);
    return;
  }
  RefreshRun run(FindShortcutPlaces());
  run.saving.makePrivateFolder = private_folder;
  run.strEnginePath = engine_path;
  unsigned number = 0;
  unsigned handled = 0, left = 0;            // matching entries
  unsigned skips_logged = 0, unlogged = 0;   // the others
  for (xmlNodePtr found = xml->FindFirstElement(L"shortcut"); found != nullptr;
       found = xml->FindNextElement(L"shortcut")) {
    ++number;
    ShortcutEntry entry;
    std::wstring skipped;
    if (!ReadShortcutEntry(xml.get(), &entry)) {
      skipped = L"skipped, a value is longer than " + av::DecimalText(Vu_Xml::WIDE_BUFFER_CHARS - 1) + L" characters";
    } else if (!MatchesInstallerOptions(entry, key, extra)) {
      skipped = L"skipped, its -K or -X value is not this run's";
    }
    if (!skipped.empty()) {
      if (skips_logged == SHORTCUT_SKIPS_LOGGED_MAX) {
        ++unlogged;
      } else {
        ++skips_logged;
        write_log(EntryLabel(entry, number) + L": " + skipped);
      }
    } else if (handled == SHORTCUT_ENTRIES_MAX) {
      ++left;
    } else {
      ++handled;
      write_log(EntryLabel(entry, number) + L": " + RefreshEntry(&run, entry));
    }
  }
  if (left > 0) {
    write_log(av::DecimalText(left) + L" more matching shortcut entries left alone: at most " +
              av::DecimalText(SHORTCUT_ENTRIES_MAX) + L" are handled in one run");
  }
  if (unlogged > 0) {
    write_log(av::DecimalText(unlogged) + L" more shortcut entries skipped (a value too long, or not this run's "
              L"-K or -X value), not logged one by one");
  }
}
