#include "setupinfo/shortcut_refresh.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <cwchar>
#include <memory>
#include <vector>

#include "platform/older_options.h"
#include "platform/error_text.h"
#include "platform/held_folder.h"
#include "platform/scoped_handle.h"
#include "platform/system_folders.h"
#include "setupinfo/shortcut_entry.h"
#include "setupinfo/shortcut_entry_check.h"
#include "setupinfo/shortcut_places.h"
#include "setupinfo/shortcut_user.h"
#include "setupinfo/vu_xml.h"
#include "platform/number_text.h"

namespace {

using LogFn = std::function<void(const std::wstring&)>;

std::wstring OptionValue(const OptionMap& options, const wchar_t* key) {
  const auto found = options.find(key);
  return found != options.end() ? found->second : std::wstring();
}

// What one refresh looks up once and uses for every entry.
struct RefreshRun {
  explicit RefreshRun(const ShortcutPlaces& places) : folders(places), user_folders(places) {}
  // The entries' folders opened with the installer's own rights, and those
  // of the user's own places opened again as the user where the user's
  // token can be impersonated.
  ShortcutFolders folders;
  ShortcutFolders user_folders;
  ShortcutUser user;
  std::function<DWORD(std::wstring*)> makePrivateFolder;
  std::wstring strPrivateFolder;  // made at the first link saved
  std::wstring strEnginePath;
  unsigned nSaved = 0;
};

// How the log names an entry: by its id, or by its place in the file when
// the id is empty (a value that did not fit leaves it so).
std::wstring EntryLabel(const ShortcutEntry& entry, unsigned number) {
  if (entry.strId.empty()) return L"shortcut entry " + av::DecimalText(number);
  return L"shortcut \"" + entry.strId + L"\"";
}

// A file keeps the access list it was created with when it is moved; the
// private folder's admits administrators only. The link gets what the
// destination folder passes on to new files instead, computed by the system
// from that folder's access list, read through the held folder's handle.
DWORD TakeInheritedAccess(HANDLE file, HANDLE folder) {
  std::vector<BYTE> parent;
  DWORD error = av::ReadSecurity(
      folder, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &parent);
  if (error != ERROR_SUCCESS) return error;
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return ::GetLastError();
  const av::ScopedHandle token(raw);
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  PSECURITY_DESCRIPTOR created = nullptr;
  if (!::CreatePrivateObjectSecurity(parent.data(), nullptr, &created, FALSE, token.Get(), &mapping)) {
    return ::GetLastError();
  }
  error = ::SetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, created) ? ERROR_SUCCESS : ::GetLastError();
  ::DestroyPrivateObjectSecurity(&created);
  return error;
}

// True when `path` names the very file whose identity (volume and file
// index) is `ours`; then `*opened` holds it open for deletion. The identity,
// not a handle: the file's own handle is closed before it can be removed.
bool OpenSameFile(const std::wstring& path, const BY_HANDLE_FILE_INFORMATION& ours, av::ScopedFileHandle* opened) {
  av::ScopedFileHandle found(::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION theirs = {};
  if (!found || !::GetFileInformationByHandle(found.Get(), &theirs) ||
      theirs.dwVolumeSerialNumber != ours.dwVolumeSerialNumber || theirs.nFileIndexHigh != ours.nFileIndexHigh ||
      theirs.nFileIndexLow != ours.nFileIndexLow) {
    return false;
  }
  *opened = std::move(found);
  return true;
}

// Removes the saved link that `file` holds, wherever it is now, and closes
// the handle. Where Wine resolves a handle-relative rename by the folder's
// path, a folder exchanged with a link at that moment takes the file
// elsewhere, and a delete through a handle goes by a path again. So the file
// is looked for where it may be (its final path while still held, the path
// it was to have and the one it was saved at) and deleted only where that
// names the very file (`ours`: its volume and file index, taken while it was
// in the private folder). The handle is closed first: a file is removed when
// its last handle closes. A few rounds, since a folder that keeps being
// exchanged makes some attempts miss.
void RemoveSavedFile(av::ScopedFileHandle* file, const BY_HANDLE_FILE_INFORMATION& ours,
                     std::vector<std::wstring> places) {
  std::wstring where;
  if (av::GetFinalPath(file->Get(), &where) == ERROR_SUCCESS) places.push_back(where);
  file->Reset();
  for (int round = 0; round < 100; ++round) {
    std::vector<std::wstring> learned;
    for (const std::wstring& place : places) {
      av::ScopedFileHandle found;
      if (!OpenSameFile(place, ours, &found)) continue;
      // Deleted through the place it really is: under Wine the delete goes
      // by the path the handle was opened with, which may lead elsewhere by
      // the time it is closed.
      std::wstring real;
      if (av::GetFinalPath(found.Get(), &real) == ERROR_SUCCESS && OpenSameFile(real, ours, &found)) {
        learned.push_back(real);
      }
      av::DeleteFolderOnClose(found.Get());
    }
    for (std::wstring& place : learned) {
      if (std::find(places.begin(), places.end(), place) == places.end()) places.push_back(std::move(place));
    }
  }
}

// Moves the saved link into the held folder and checks that it is where the
// folder was when it was verified: the folder must still be there before the
// move, and the file there after it. On failure the file may be anywhere.
DWORD MoveIntoHeldFolder(HANDLE file, const ShortcutFolder& folder, const std::wstring& name) {
  std::wstring now;
  DWORD error = av::GetFinalPath(folder.handle.Get(), &now);
  if (error != ERROR_SUCCESS) return error;
  if (!av::SamePath(now, folder.strFinalPath)) return ERROR_REPARSE_ATTRIBUTE_CONFLICT;
  error = av::MoveFileIntoFolder(file, folder.handle.Get(), name, true);
  std::wstring landed;
  if (error == ERROR_SUCCESS && (av::GetFinalPath(file, &landed) != ERROR_SUCCESS ||
                                 !av::SamePath(landed, folder.strFinalPath + L'\\' + name))) {
    error = ERROR_REPARSE_ATTRIBUTE_CONFLICT;
  }
  return error;
}

// The shell's link object with the entry's fields; the HRESULT of the first
// step that failed.
HRESULT BuildShellLink(const std::wstring& working_directory, const std::wstring& icon,
                       const std::wstring& target, const std::wstring& arguments,
                       const std::wstring& description, av::ScopedComPtr<IShellLinkW>* link) {
  HRESULT result = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                      link->Receive());
  if (FAILED(result)) return result;
  // Paths go to the system in MAX_PATH buffers; a longer one fails rather
  // than being cut into another path.
  wchar_t full_target[MAX_PATH];
  const DWORD length = ::GetFullPathNameW(target.c_str(), MAX_PATH, full_target, nullptr);
  if (length == 0) return HRESULT_FROM_WIN32(::GetLastError());
  if (length >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  result = (*link)->SetPath(full_target);
  if (SUCCEEDED(result)) result = (*link)->SetArguments(arguments.c_str());
  if (SUCCEEDED(result)) result = (*link)->SetWorkingDirectory(working_directory.c_str());
  if (SUCCEEDED(result)) result = (*link)->SetIconLocation(icon.c_str(), 0);
  if (SUCCEEDED(result)) result = (*link)->SetDescription(description.c_str());
  return result;
}

// A link file is a few hundred bytes; anything near this is not one.
constexpr ULONGLONG SHORTCUT_BYTES_LIMIT = 1 << 20;

// The bytes of the entry's link, as its file holds them, saved by the link
// object into memory.
HRESULT SaveShortcutBytes(const ShortcutEntry& entry, const std::wstring& engine_path, std::string* bytes) {
  av::ScopedComPtr<IShellLinkW> link;
  HRESULT result = BuildShellLink(entry.strLocation, entry.strIcon, engine_path, entry.strCommand, entry.strId, &link);
  if (FAILED(result)) return result;
  av::ScopedComPtr<IPersistStream> persist;
  result = link->QueryInterface(IID_IPersistStream, persist.Receive());
  if (FAILED(result)) return result;
  av::ScopedComPtr<IStream> stream;
  result = ::CreateStreamOnHGlobal(nullptr, TRUE, reinterpret_cast<IStream**>(stream.Receive()));
  if (SUCCEEDED(result)) result = persist->Save(stream.Get(), TRUE);
  STATSTG stat = {};
  if (SUCCEEDED(result)) result = stream->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(result)) return result;
  if (stat.cbSize.QuadPart == 0 || stat.cbSize.QuadPart > SHORTCUT_BYTES_LIMIT) return E_UNEXPECTED;
  const LARGE_INTEGER start = {};
  result = stream->Seek(start, STREAM_SEEK_SET, nullptr);
  if (FAILED(result)) return result;
  bytes->assign(static_cast<size_t>(stat.cbSize.QuadPart), '\0');
  ULONG read = 0;
  result = stream->Read(bytes->data(), static_cast<ULONG>(bytes->size()), &read);
  if (SUCCEEDED(result) && read != bytes->size()) result = E_UNEXPECTED;
  return result;
}

// Writes a link that does not exist yet straight into the held folder: the
// file is created relative to the folder's handle (which never goes through
// an existing name, and under Wine too goes by the handle, not by a path),
// then filled. ERROR_ALREADY_EXISTS when the name is taken.
DWORD WriteNewShortcut(const ShortcutFolder& folder, const std::wstring& name, const std::string& bytes) {
  av::ScopedFileHandle file;
  DWORD error = av::OpenFileInFolder(folder.handle.Get(), name, FILE_WRITE_DATA | DELETE, 0,
                                     av::FileDisposition::kCreateNew, &file);
  if (error != ERROR_SUCCESS) return error;
  DWORD written = 0;
  if (!::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size() || !::FlushFileBuffers(file.Get())) {
    error = ::GetLastError() != ERROR_SUCCESS ? ::GetLastError() : ERROR_WRITE_FAULT;
    // Half a link is no link: it goes when the handle closes.
    av::DeleteFolderOnClose(file.Get());
  }
  return error;
}

// Creates the file `path` (it must not exist) with `bytes`, flushed to disk.
DWORD WriteNewFile(const std::wstring& path, const std::string& bytes) {
  const av::ScopedFileHandle file(
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return ::GetLastError();
  DWORD written = 0;
  if (!::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size() || !::FlushFileBuffers(file.Get())) {
    return ::GetLastError() != ERROR_SUCCESS ? ::GetLastError() : ERROR_WRITE_FAULT;
  }
  return ERROR_SUCCESS;
}

// Writes the entry's link into the held folder, acting as `writer` where
// its token can be impersonated (null: with the installer's own rights). A
// new one is created there in place; one that replaces a file is saved in
// the private folder, then moved into the held folder through its handle,
// replacing whatever has its name there, a link included, without following
// it. A copy that could not be moved is removed.
HRESULT WriteShortcut(RefreshRun* run, const ShortcutEntry& entry, const ShortcutFolder& folder,
                      const ShortcutUser* writer) {
  // A new link is written in place through the held folder; only one that
  // replaces a file goes the way of the private folder and a move.
  std::string bytes;
  if (FAILED(SaveShortcutBytes(entry, run->strEnginePath, &bytes))) {
    bytes.clear();
  } else {
    const ShortcutUser::Scope as_user(writer);
    DWORD error = as_user.Error();
    if (error == ERROR_SUCCESS) error = WriteNewShortcut(folder, ShortcutFileName(entry), bytes);
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return HRESULT_FROM_WIN32(error);
  }
  if (run->strPrivateFolder.empty()) {
    const DWORD error = run->makePrivateFolder(&run->strPrivateFolder);
    if (error != ERROR_SUCCESS) {
      run->strPrivateFolder.clear();
      return HRESULT_FROM_WIN32(error);
    }
  }
  const std::wstring saved = run->strPrivateFolder + L"shortcut-" + av::DecimalText(++run->nSaved) + L".lnk";
  // The bytes built above are the file the link object would save (and
  // saving a file costs it several times as much under Wine); it builds the
  // file itself only where they could not be had.
  const HRESULT result =
      bytes.empty()
          ? CreateShortcut(entry.strLocation, entry.strIcon, run->strEnginePath, saved, entry.strCommand, entry.strId)
          : HRESULT_FROM_WIN32(WriteNewFile(saved, bytes));
  if (FAILED(result)) {
    ::DeleteFileW(saved.c_str());
    return result;
  }
  av::ScopedFileHandle file(::CreateFileW(saved.c_str(), DELETE | READ_CONTROL | WRITE_DAC, 0, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) {
    const DWORD error = ::GetLastError();
    ::DeleteFileW(saved.c_str());
    return HRESULT_FROM_WIN32(error);
  }
  // Who the file is, taken while it is in the private folder, to find it
  // again should the move take it elsewhere.
  BY_HANDLE_FILE_INFORMATION identity = {};
  if (!::GetFileInformationByHandle(file.Get(), &identity)) {
    const DWORD error = ::GetLastError();
    file.Reset();
    ::DeleteFileW(saved.c_str());
    return HRESULT_FROM_WIN32(error);
  }
  DWORD error = TakeInheritedAccess(file.Get(), folder.handle.Get());
  if (error == ERROR_SUCCESS) {
    const ShortcutUser::Scope as_user(writer);
    error = as_user.Error();
    if (error == ERROR_SUCCESS) {
      error = MoveIntoHeldFolder(file.Get(), folder, ShortcutFileName(entry));
    }
  }
  if (error != ERROR_SUCCESS) {
    RemoveSavedFile(&file, identity,
                    {saved, WithoutTrailingBackslash(entry.strLocation) + L'\\' + ShortcutFileName(entry)});
  }
  return HRESULT_FROM_WIN32(error);
}

// Judges a folder of the user's own places with the user's rights. Where
// the user's token can be impersonated, the folder is opened again as the
// user and *folder becomes that one; where the token only identifies the
// user (what the system gives a caller without the TCB privilege), the
// system's access check of the folder's access list decides. Without a
// linked token nothing is judged. False with the reason in *reason.
bool JudgeAsUser(RefreshRun* run, const ShortcutEntry& entry, const ShortcutFolder** folder,
                 std::wstring* reason) {
  if (run->user.CanImpersonate()) {
    const ShortcutUser::Scope as_user(&run->user);
    if (as_user.Error() != ERROR_SUCCESS) {
      *reason = L"the user's token cannot be used, " + FormatErrorDetail(as_user.Error());
      return false;
    }
    const ShortcutFolder* own = run->user_folders.Find(entry, reason);
    if (own == nullptr) return false;
    if (own->kind != ShortcutPlaceKind::kUser) {
      *reason = L"the folder was exchanged meanwhile";
      return false;
    }
    *folder = own;
    return true;
  }
  const DWORD error = run->user.CheckMayAddFile((*folder)->handle.Get());
  if (error != ERROR_SUCCESS) {
    *reason = L"the user may not create files there, " + FormatErrorDetail(error);
    return false;
  }
  return true;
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
    if (!JudgeAsUser(run, entry, &folder, &reason)) return L"skipped, " + reason;
    writer = &run->user;
  }
  const std::wstring file_name = ShortcutFileName(entry);
  if (ShortcutExistsInFolder(folder->handle.Get(), file_name) && EqualsNoCase(run->strEnginePath, entry.strTarget)) {
    return L"skipped, it exists and names the installed engine";
  }
  const HRESULT result = WriteShortcut(run, entry, *folder, writer);
  if (FAILED(result)) {
    const DWORD code = HRESULT_FACILITY(result) == FACILITY_WIN32 ? HRESULT_CODE(result) : result;
    if (code == ERROR_REPARSE_ATTRIBUTE_CONFLICT) return L"not created, the folder was exchanged meanwhile";
    return L"not created, " + FormatErrorDetail(code);
  }
  return L"created " + folder->strFinalPath + L'\\' + file_name;
}

}  // namespace

ShortcutRefreshOptions ReadShortcutRefreshOptions(const OptionMap& options) {
  ShortcutRefreshOptions read;
  read.bRefresh = EqualsNoCase(OptionValue(options, L"-US"), L"true");
  read.strKey = OptionValue(options, L"-K");
  read.strExtra = OptionValue(options, L"-X");
  return read;
}

void RefreshShortcuts(const std::wstring& program_files, const std::wstring& command_line,
                      const std::function<DWORD(std::wstring*)>& private_folder,
                      const std::function<void(const std::wstring&)>& log) {
  OptionMap options;
  ParseCommandLine(&options, command_line);
  RefreshShortcuts(program_files, ReadShortcutRefreshOptions(options), private_folder, log);
}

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
  run.makePrivateFolder = private_folder;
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

HRESULT CreateShortcut(const std::wstring& working_directory, const std::wstring& icon,
                       const std::wstring& target, const std::wstring& shortcut_file,
                       const std::wstring& arguments, const std::wstring& description) {
  av::ScopedComPtr<IShellLinkW> link;
  HRESULT result = BuildShellLink(working_directory, icon, target, arguments, description, &link);
  if (FAILED(result)) return result;
  av::ScopedComPtr<IPersistFile> file;
  link->QueryInterface(IID_IPersistFile, file.Receive());
  if (file.Get() == nullptr) return result;
  if (shortcut_file.size() >= SHORTCUT_PATH_CAPACITY) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  wchar_t save_path[SHORTCUT_PATH_CAPACITY];
  std::wcscpy(save_path, shortcut_file.c_str());
  return file->Save(save_path, TRUE);
}
