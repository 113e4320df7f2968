#include "setupinfo/shortcut_entry.h"

#include <cwchar>

#include "platform/older_options.h"
#include "platform/error_text.h"
#include "platform/held_folder.h"
#include "platform/product.h"
#include "setupinfo/shortcut_entry_check.h"

namespace {

// Why a verified open of the location failed, in the log's words.
std::wstring OpenFailure(DWORD error) {
  switch (error) {
    case ERROR_REPARSE_ATTRIBUTE_CONFLICT:
      return L"the location leads elsewhere (a link or junction on its way)";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return L"the location does not exist";
    case ERROR_DIRECTORY:
      return L"the location is no folder";
    default:
      return L"the location cannot be opened, " + FormatErrorDetail(error);
  }
}

}  // namespace

bool ReadShortcutEntry(Vu_Xml* xml, ShortcutEntry* entry) {
  bool fits[5];
  entry->strId = xml->GetAttribute(L"id", &fits[0]);
  entry->strLocation = xml->GetAttribute(L"location", &fits[1]);
  entry->strIcon = xml->GetAttribute(L"icon", &fits[2]);
  entry->strTarget = xml->GetAttribute(L"target", &fits[3]);
  entry->strCommand = xml->GetAttribute(L"command", &fits[4]);
  for (const bool fit : fits) {
    if (!fit) return false;
  }
  return true;
}

bool MatchesInstallerOptions(const ShortcutEntry& entry, const std::wstring& key, const std::wstring& extra) {
  OptionMap options;
  ParseCommandLine(&options, std::wstring(ENGINE_FILE_NAME) + L" " + entry.strCommand);
  const auto entry_key = options.find(L"-K");
  const auto entry_extra = options.find(L"-X");
  return entry_key != options.end() && entry_extra != options.end() && EqualsNoCase(key, entry_key->second) &&
         EqualsNoCase(extra, entry_extra->second);
}

bool CheckEntryText(const ShortcutEntry& entry, std::wstring* reason) {
  if (!IsPlainFileName(entry.strId)) {
    *reason = L"the id is no plain file name";
    return false;
  }
  if (!IsFullFolderPath(entry.strLocation)) {
    *reason = L"the location is no full path in normal form";
    return false;
  }
  if (!IsIconLocation(entry.strIcon)) {
    *reason = L"the icon is not on a local absolute path";
    return false;
  }
  if (WithoutTrailingBackslash(entry.strLocation).size() + 1 + ShortcutFileName(entry).size() >=
      SHORTCUT_PATH_CAPACITY) {
    *reason = L"the path is too long";
    return false;
  }
  return true;
}

bool OpenShortcutFolder(const ShortcutEntry& entry, const ShortcutPlaces& places, ShortcutFolder* folder,
                        std::wstring* reason) {
  const DWORD error =
      av::OpenVerifiedFolder(WithoutTrailingBackslash(entry.strLocation), &folder->handle, &folder->strFinalPath);
  if (error != ERROR_SUCCESS) {
    *reason = OpenFailure(error);
    return false;
  }
  folder->kind = ShortcutPlaceOf(places, folder->strFinalPath);
  if (folder->kind == ShortcutPlaceKind::kNone) {
    folder->handle.Reset();
    *reason = L"the location is no folder for shortcuts";
    return false;
  }
  return true;
}

const ShortcutFolder* ShortcutFolders::Find(const ShortcutEntry& entry, std::wstring* reason) {
  std::wstring key = WithoutTrailingBackslash(entry.strLocation);
  if (!key.empty()) ::CharUpperBuffW(&key[0], static_cast<DWORD>(key.size()));
  auto found = results_.find(key);
  if (found == results_.end()) {
    Result result;
    result.bOpened = OpenShortcutFolder(entry, places_, &result.folder, &result.strReason);
    found = results_.emplace(key, std::move(result)).first;
  }
  if (!found->second.bOpened) {
    *reason = found->second.strReason;
    return nullptr;
  }
  return &found->second.folder;
}

std::wstring ShortcutFileName(const ShortcutEntry& entry) { return entry.strId + L".lnk"; }

bool ShortcutExistsInFolder(HANDLE folder, const std::wstring& file_name) {
  av::ScopedFileHandle file;
  return av::OpenFileInFolder(folder, file_name, GENERIC_READ, 0, av::FileDisposition::kOpenExisting, &file) ==
         ERROR_SUCCESS;
}

std::wstring ShortcutFileToRefresh(const ShortcutEntry& entry, const std::wstring& engine_path,
                                   std::wstring* skip_reason) {
  std::wstring unused;
  std::wstring& reason = skip_reason != nullptr ? *skip_reason : unused;
  if (!CheckEntryText(entry, &reason)) return std::wstring();
  static ShortcutFolders folders(FindShortcutPlaces());
  const ShortcutFolder* folder = folders.Find(entry, &reason);
  if (folder == nullptr) return std::wstring();
  const std::wstring file_name = ShortcutFileName(entry);
  if (ShortcutExistsInFolder(folder->handle.Get(), file_name) && EqualsNoCase(engine_path, entry.strTarget)) {
    reason = L"it exists and names the installed engine";
    return std::wstring();
  }
  return WithoutTrailingBackslash(entry.strLocation) + L'\\' + file_name;
}

bool ShortcutFileExists(const std::wstring& path) {
  std::wstring file = path;
  if (file.size() < 4 || _wcsicmp(file.c_str() + file.size() - 4, L".lnk") != 0) file += L".lnk";
  const av::ScopedFileHandle handle(::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  return handle.IsValid();
}
