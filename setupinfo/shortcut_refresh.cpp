#include "setupinfo/shortcut_refresh.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cwchar>
#include <memory>

#include "platform/error_text.h"
#include "platform/scoped_handle.h"
#include "platform/system_folders.h"
#include "setupinfo/shortcut_entry.h"
#include "setupinfo/vu_xml.h"
#include "platform/command_line.h"

namespace {

std::wstring OptionValue(const OptionMap& options, const wchar_t* key) {
  const auto found = options.find(key);
  return found != options.end() ? found->second : std::wstring();
}

}  // namespace

void RefreshShortcuts(HWND owner, const std::wstring& command_line,
                      const std::function<void(const std::wstring&)>& log) {
  OptionMap options;
  ParseCommandLine(&options, command_line);
  // Checked before the folder is looked up: without "-US true" nothing at all
  // is touched, not even the LocalLow folder.
  if (!EqualsNoCase(OptionValue(options, L"-US"), L"true")) return;
  const std::wstring key = OptionValue(options, L"-K");
  const std::wstring extra = OptionValue(options, L"-X");

  const std::wstring local_low = GetLocalLowFolder();
  const std::wstring program_files = GetProgramFilesFolder(owner);
  if (local_low.empty() || program_files.empty()) return;
  const std::wstring engine_path = GetInstallDirectory(owner) + L'\\' + ENGINE_FILE_NAME;
  if (engine_path.size() >= SHORTCUT_PATH_CAPACITY) return;

  std::unique_ptr<Vu_Xml> xml(new Vu_Xml());
  if (!xml->Load(local_low + SETUP_INFO_SUB_PATH)) return;
  for (xmlNodePtr found = xml->FindFirstElement(L"shortcut"); found != nullptr;
       found = xml->FindNextElement(L"shortcut")) {
    ShortcutEntry entry;
    if (!ReadShortcutEntry(xml.get(), &entry) || !MatchesInstallerOptions(entry, key, extra)) continue;
    std::wstring reason;
    const std::wstring shortcut_file = ShortcutFileToRefresh(entry, engine_path, &reason);
    if (shortcut_file.empty()) {
      if (log) log(L"shortcut \"" + entry.strId + L"\": skipped, " + reason);
      continue;
    }
    const HRESULT result =
        CreateShortcut(entry.strLocation, entry.strIcon, engine_path, shortcut_file, entry.strCommand, entry.strId);
    if (log) {
      log(L"shortcut \"" + entry.strId + L"\": " +
          (SUCCEEDED(result) ? L"created " + shortcut_file : L"not created, " + FormatErrorDetail(result)));
    }
  }
}

bool ShortcutFileExists(const std::wstring& path) {
  std::wstring file = path;
  if (file.size() < 4 || _wcsicmp(file.c_str() + file.size() - 4, L".lnk") != 0) file += L".lnk";
  const av::ScopedFileHandle handle(::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  return handle.IsValid();
}

HRESULT CreateShortcut(const std::wstring& working_directory, const std::wstring& icon,
                       const std::wstring& target, const std::wstring& shortcut_file,
                       const std::wstring& arguments, const std::wstring& description) {
  av::ScopedComPtr<IShellLinkW> link;
  HRESULT result = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                      link.Receive());
  if (FAILED(result)) return result;
  av::ScopedComPtr<IPersistFile> file;
  link->QueryInterface(IID_IPersistFile, file.Receive());

  // Paths go to the system in MAX_PATH buffers; a longer one fails rather
  // than being cut into another path.
  wchar_t full_target[MAX_PATH];
  const DWORD length = ::GetFullPathNameW(target.c_str(), MAX_PATH, full_target, nullptr);
  if (length == 0) return HRESULT_FROM_WIN32(::GetLastError());
  if (length >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);

  result = link->SetPath(full_target);
  if (SUCCEEDED(result)) result = link->SetArguments(arguments.c_str());
  if (SUCCEEDED(result)) result = link->SetWorkingDirectory(working_directory.c_str());
  if (SUCCEEDED(result)) result = link->SetIconLocation(icon.c_str(), 0);
  if (SUCCEEDED(result)) result = link->SetDescription(description.c_str());
  if (SUCCEEDED(result) && file.Get() != nullptr) {
    if (shortcut_file.size() >= SHORTCUT_PATH_CAPACITY) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    wchar_t save_path[SHORTCUT_PATH_CAPACITY];
    std::wcscpy(save_path, shortcut_file.c_str());
    result = file->Save(save_path, TRUE);
  }
  return result;
}
