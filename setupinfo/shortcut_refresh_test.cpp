#include "setupinfo/shortcut_entry.h"
#include "setupinfo/shortcut_refresh.h"

#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "platform/file_system.h"
#include "platform/held_folder.h"
#include "platform/scoped_handle.h"
#include "platform/system_folders.h"
#include "setupinfo/shortcut_entry_check.h"
#include "setupinfo/shortcut_user.h"
#include "setupinfo/xml_reader.h"
#include "setupinfo/xml_test_support.h"
#include "tests/support/test_paths.h"

namespace {

// The refresh's options as the installer reads them from `command_line`.
ShortcutRefreshOptions OptionsOf(const std::wstring& command_line) {
  OptionMap options;
  ParseCommandLine(&options, command_line);
  return ReadShortcutRefreshOptions(options);
}

using avtest::Utf8;

const wchar_t KOREAN_FOLDER[] = L"\xd55c\xae00";

struct LinkFields {
  std::wstring strPath, strArguments, strWorkingDirectory, strIcon, strDescription;
  int nIconIndex = -1;
};

// Reads a shortcut file back through the shell's link object.
bool ReadLink(const std::wstring& file, LinkFields* fields) {
  av::ScopedComPtr<IShellLinkW> link;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                link.Receive()))) {
    return false;
  }
  av::ScopedComPtr<IPersistFile> persist;
  bool ok = SUCCEEDED(link->QueryInterface(IID_IPersistFile, persist.Receive())) &&
            SUCCEEDED(persist->Load(file.c_str(), STGM_READ));
  wchar_t buffer[2048];
  if (ok && SUCCEEDED(link->GetPath(buffer, MAX_PATH, nullptr, SLGP_RAWPATH))) fields->strPath = buffer;
  if (ok && SUCCEEDED(link->GetArguments(buffer, 2048))) fields->strArguments = buffer;
  if (ok && SUCCEEDED(link->GetWorkingDirectory(buffer, MAX_PATH))) fields->strWorkingDirectory = buffer;
  if (ok && SUCCEEDED(link->GetIconLocation(buffer, MAX_PATH, &fields->nIconIndex))) fields->strIcon = buffer;
  if (ok && SUCCEEDED(link->GetDescription(buffer, 2048))) fields->strDescription = buffer;
  return ok;
}


// Files below `folder`, as paths relative to `prefix`.
void ListFiles(const std::wstring& folder, const std::wstring& prefix, std::set<std::wstring>* files) {
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ListFiles(folder + L"\\" + name, prefix + name + L"\\", files);
    } else {
      files->insert(prefix + name);
    }
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
}

std::wstring SpecialFolder(int csidl) {
  wchar_t path[MAX_PATH] = L"";
  ::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

void Replace(std::string* text, const std::string& from, const std::string& to) {
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
  }
}

// One entry; "{D}" stands for the test folder on the Desktop, "{S}" for the
// one in the Start Menu, "{A}" for the one on the all-users Desktop, "{U}"
// and "{C}" for folders in the user's and the all-users Startup folder,
// "{T}" for a folder outside both, "{E}" for the engine path.
std::string Entry(const std::string& id, const std::string& location, const std::string& target,
                  const std::string& command, const std::string& icon = "C:\\icons\\app.ico") {
  return "<shortcut id=\"" + id + "\" location=\"" + location + "\" icon=\"" + icon + "\" target=\"" +
         target + "\" command=\"" + command + "\"/>\n";
}

std::string Shortcuts(const std::string& entries) {
  return "<arventium><shortcuts>\n" + entries + "</shortcuts></arventium>\n";
}

// A folder made for the test and removed with what it holds.
const wchar_t INSTALLER[] = L"\"C:\\Setup Files\\installer.exe\" -US true -K one -X two";

class RootFolder {
 public:
  explicit RootFolder(std::wstring path) : path_(std::move(path)) {
    avtest::RemoveTree(path_);
    ::CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~RootFolder() { avtest::RemoveTree(path_); }
  const std::wstring& Path() const { return path_; }

 private:
  std::wstring path_;
};

class ShortcutRefreshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    const std::wstring suffix = L"\\avtest-refresh-" + std::to_wstring(::GetCurrentProcessId());
    desktop_ = SpecialFolder(CSIDL_DESKTOPDIRECTORY) + suffix;
    start_menu_ = SpecialFolder(CSIDL_STARTMENU) + suffix;
    common_desktop_ = SpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY) + suffix;
    ASSERT_TRUE(CreateDirectoryTree(desktop_ + L"\\" + KOREAN_FOLDER));
    ASSERT_TRUE(CreateDirectoryTree(start_menu_));
    ASSERT_TRUE(CreateDirectoryTree(common_desktop_));
    startup_ = SpecialFolder(CSIDL_STARTUP) + suffix;
    common_startup_ = SpecialFolder(CSIDL_COMMON_STARTUP) + suffix;
    quick_launch_ = GetUserProfileFolder() + L"\\AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch" + suffix;
    ASSERT_TRUE(CreateDirectoryTree(quick_launch_));
    ASSERT_TRUE(CreateDirectoryTree(startup_));
    ASSERT_TRUE(CreateDirectoryTree(common_startup_));
    const std::wstring info_folder = GetLocalLowFolder() + L"QUORBAND\\ARVENTIUM";
    ASSERT_TRUE(CreateDirectoryTree(info_folder));
    info_file_ = GetLocalLowFolder() + SETUP_INFO_SUB_PATH;
    engine_ = GetInstallDirectory(GetProgramFilesFolder(nullptr)) + L"\\" + ENGINE_FILE_NAME;
  }

  void TearDown() override {
    avtest::RemoveTree(desktop_);
    avtest::RemoveTree(start_menu_);
    avtest::RemoveTree(common_desktop_);
    avtest::RemoveTree(startup_);
    avtest::RemoveTree(common_startup_);
    avtest::RemoveTree(quick_launch_);
    ::DeleteFileW(info_file_.c_str());
    ::CoUninitialize();
  }

  void WriteSetupInfo(std::string text) {
    Replace(&text, "{D}", Utf8(desktop_));
    Replace(&text, "{S}", Utf8(start_menu_));
    Replace(&text, "{A}", Utf8(common_desktop_));
    Replace(&text, "{U}", Utf8(startup_));
    Replace(&text, "{C}", Utf8(common_startup_));
    Replace(&text, "{T}", Utf8(outside_.Path()));
    Replace(&text, "{Q}", Utf8(quick_launch_));
    Replace(&text, "{E}", Utf8(engine_));
    ASSERT_TRUE(avtest::WriteFileBytes(info_file_, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + text));
  }

  std::wstring PrivateFolder() const { return private_.Path() + L"\\"; }

  // Runs the refresh for INSTALLER and returns its log, one line after another.
  std::wstring RefreshWithLog() {
    std::wstring log;
    RefreshShortcuts(GetProgramFilesFolder(nullptr), OptionsOf(INSTALLER), [this](std::wstring* path) { *path = PrivateFolder(); return DWORD{ERROR_SUCCESS}; }, [&log](const std::wstring& line) {
      log += line + L"\n";
    });
    return log;
  }

  // Every file now in the test folders, as "D\name", "S\name", "A\name",
  // "Q\name", "U\name", "C\name" or "T\name"; the private folder must be
  // empty again.
  std::set<std::wstring> FilesNow() {
    std::set<std::wstring> files;
    ListFiles(private_.Path(), L"P\\", &files);
    ListFiles(quick_launch_, L"Q\\", &files);
    ListFiles(startup_, L"U\\", &files);
    ListFiles(common_startup_, L"C\\", &files);
    ListFiles(desktop_, L"D\\", &files);
    ListFiles(start_menu_, L"S\\", &files);
    ListFiles(common_desktop_, L"A\\", &files);
    ListFiles(outside_.Path(), L"T\\", &files);
    return files;
  }

  std::wstring FullPath(const std::wstring& relative) {
    const std::wstring rest = relative.substr(2);
    const std::wstring& folder = relative[0] == L'D'   ? desktop_
                                 : relative[0] == L'S' ? start_menu_
                                 : relative[0] == L'A' ? common_desktop_
                                 : relative[0] == L'U' ? startup_
                                 : relative[0] == L'C' ? common_startup_
                                 : relative[0] == L'Q' ? quick_launch_
                                 : relative[0] == L'P' ? private_.Path()
                                                       : outside_.Path();
    return folder + L"\\" + rest;
  }

  // Outside the profile and the all-users folders: at the drive's root.
  RootFolder outside_{L"C:\\avtest-refresh-outside-" + std::to_wstring(::GetCurrentProcessId())};
  // Where the links are saved before they are moved.
  avtest::ScratchFolder private_{L"refresh-private"};
  std::wstring desktop_, start_menu_, common_desktop_, startup_, common_startup_, quick_launch_, info_file_,
      engine_;
};


TEST_F(ShortcutRefreshTest, RefreshesOnlyMatchingEntriesInSafePlaces) {
  const std::string korean = Utf8(KOREAN_FOLDER);
  const std::string old_target = "C:\\Old Files\\QUORBAND\\ARVENTIUM\\9.2\\Arventium.exe";
  const std::string long_id(250, 'n');
  struct Case {
    const char* pszDescription;
    const wchar_t* pszCommandLine;
    std::string strDocument;
    const wchar_t* pszExisting;  // holds "old" before the refresh, or null
    const wchar_t* pszLink;      // must be a link to the engine afterwards, or null
  };
  const Case cases[] = {
      {"no -US", L"installer.exe -K one -X two", Shortcuts(Entry("A", "{D}", "{E}", "-K one -X two")), nullptr,
       nullptr},
      {"-US false", L"installer.exe -US false -K one -X two", Shortcuts(Entry("A", "{D}", "{E}", "-K one -X two")),
       nullptr, nullptr},
      {"-us in lower case", L"installer.exe -us true -K one -X two",
       Shortcuts(Entry("A", "{D}", "{E}", "-K one -X two")), nullptr, nullptr},
      {"-US TRUE", L"installer.exe -US TRUE -K one -X two", Shortcuts(Entry("A", "{D}", "{E}", "-K one -X two")),
       nullptr, L"D\\A.lnk"},
      {"one of two entries matches", INSTALLER,
       Shortcuts(Entry("A", "{D}", "{E}", "-K one -X two") + Entry("B", "{D}", "{E}", "-K other -X two")), nullptr,
       L"D\\A.lnk"},
      {"-K without -X", INSTALLER, Shortcuts(Entry("A", "{D}", "{E}", "-K one")), nullptr, nullptr},
      {"values in other letter case", L"installer.exe -US true -K ONE -X Two",
       Shortcuts(Entry("A", "{D}", "{E}", "-K one -X tWO")), nullptr, L"D\\A.lnk"},
      {"entry key in lower case", INSTALLER, Shortcuts(Entry("A", "{D}", "{E}", "-k one -X two")), nullptr,
       nullptr},
      {"present and same target in capitals", INSTALLER,
       Shortcuts(Entry("A", "{D}", "{E}", "-K one -X two")), L"D\\A.lnk", nullptr},
      {"present but made for another engine path", INSTALLER,
       Shortcuts(Entry("A", "{D}", old_target, "-K one -X two")), L"D\\A.lnk", L"D\\A.lnk"},
      {"another root", INSTALLER, "<other><shortcuts>" + Entry("A", "{D}", "{E}", "-K one -X two") +
                                      "</shortcuts></other>", nullptr, nullptr},
      {"not well-formed", INSTALLER, "<arventium><shortcuts>" + Entry("A", "{D}", "{E}", "-K one -X two"),
       nullptr, nullptr},
      {"empty first container", INSTALLER,
       "<arventium><shortcuts/><shortcuts>" + Entry("A", "{D}", "{E}", "-K one -X two") + "</shortcuts></arventium>",
       nullptr, nullptr},
      {"Korean folder name", INSTALLER, Shortcuts(Entry("A", "{D}\\" + korean, "{E}", "-K one -X two")), nullptr,
       L"D\\\xd55c\xae00\\A.lnk"},
      {"Start Menu", INSTALLER, Shortcuts(Entry("A", "{S}", "{E}", "-K one -X two")), nullptr, L"S\\A.lnk"},
      {"location with trailing backslash", INSTALLER, Shortcuts(Entry("A", "{D}\\", "{E}", "-K one -X two")),
       nullptr, L"D\\A.lnk"},
      // Entries that would choose an unsafe place, or whose values do not fit.
      {"id leaving the folder", INSTALLER,
       Shortcuts(Entry("..\\A", "{D}\\" + korean, "{E}", "-K one -X two")), nullptr, nullptr},
      {"id with a folder", INSTALLER, Shortcuts(Entry(korean + "\\A", "{D}", "{E}", "-K one -X two")), nullptr,
       nullptr},
      {"device name as id", INSTALLER, Shortcuts(Entry("NUL", "{D}", "{E}", "-K one -X two")), nullptr, nullptr},
      {"user's Startup folder", INSTALLER, Shortcuts(Entry("A", "{U}", "{E}", "-K one -X two")), nullptr,
       nullptr},
      {"all users' Startup folder", INSTALLER, Shortcuts(Entry("A", "{C}", "{E}", "-K one -X two")), nullptr,
       nullptr},
      {"UNC icon", INSTALLER,
       Shortcuts(Entry("A", "{D}", "{E}", "-K one -X two", "\\\\host\\share\\app.ico")), nullptr, nullptr},
      {"device icon", INSTALLER,
       Shortcuts(Entry("A", "{D}", "{E}", "-K one -X two", "\\\\.\\pipe\\icon")), nullptr, nullptr},
      {"\\\\?\\ icon", INSTALLER,
       Shortcuts(Entry("A", "{D}", "{E}", "-K one -X two", "\\\\?\\C:\\icons\\app.ico")), nullptr, nullptr},
      {"location outside the profile and the all-users folders", INSTALLER,
       Shortcuts(Entry("A", "{T}", "{E}", "-K one -X two")), nullptr, nullptr},
      {"a folder of the profile outside Desktop and Start Menu", INSTALLER,
       Shortcuts(Entry("A", "{Q}", "{E}", "-K one -X two")), nullptr, L"Q\\A.lnk"},
      {"location through ..", INSTALLER, Shortcuts(Entry("A", "{D}\\" + korean + "\\..", "{E}", "-K one -X two")),
       nullptr, nullptr},
      {"relative location", INSTALLER, Shortcuts(Entry("A", korean, "{E}", "-K one -X two")), nullptr, nullptr},
      {"missing location", INSTALLER, Shortcuts(Entry("A", "{D}\\missing", "{E}", "-K one -X two")), nullptr,
       nullptr},
      {"shortcut path of 260 characters", INSTALLER, Shortcuts(Entry(long_id, "{D}", "{E}", "-K one -X two")),
       nullptr, nullptr},
      {"command longer than its buffer", INSTALLER,
       Shortcuts(Entry("A", "{D}", "{E}", "-K one -X two " + std::string(2100, 'c'))), nullptr, nullptr},
  };
  for (const Case& c : cases) {
    std::set<std::wstring> expected;
    if (c.pszExisting != nullptr) {
      ASSERT_TRUE(avtest::WriteFileBytes(FullPath(c.pszExisting), "old"));
      expected.insert(c.pszExisting);
    }
    if (c.pszLink != nullptr) expected.insert(c.pszLink);
    std::string document = c.strDocument;
    if (std::string(c.pszDescription) == "present and same target in capitals") {
      std::wstring upper = engine_;
      std::transform(upper.begin(), upper.end(), upper.begin(), ::towupper);
      Replace(&document, "{E}", Utf8(upper));
    }
    WriteSetupInfo(document);

    RefreshShortcuts(GetProgramFilesFolder(nullptr), OptionsOf(c.pszCommandLine), [this](std::wstring* path) { *path = PrivateFolder(); return DWORD{ERROR_SUCCESS}; });

    EXPECT_EQ(expected, FilesNow()) << c.pszDescription;
    if (c.pszExisting != nullptr && c.pszLink == nullptr) {
      EXPECT_EQ("old", avtest::ReadFileBytes(FullPath(c.pszExisting))) << c.pszDescription;
    }
    if (c.pszLink != nullptr) {
      LinkFields fields;
      EXPECT_TRUE(ReadLink(FullPath(c.pszLink), &fields)) << c.pszDescription;
      EXPECT_EQ(0, _wcsicmp(engine_.c_str(), fields.strPath.c_str()))
          << c.pszDescription << ": " << Utf8(fields.strPath);
    }
    for (const std::wstring& file : FilesNow()) ::DeleteFileW(FullPath(file).c_str());
  }
}

TEST_F(ShortcutRefreshTest, RecreatedShortcutCarriesTheEntry) {
  const std::wstring folder = desktop_ + L"\\" + KOREAN_FOLDER;
  const std::wstring file = folder + L"\\Sample Application.lnk";
  WriteSetupInfo(Shortcuts(Entry("Sample Application", "{D}\\" + Utf8(KOREAN_FOLDER), "C:\\old\\Arventium.exe",
                                 "-K one -X 'two words' -mode fast")));
  // Written new, then over the file of the first run (saved aside and moved in).
  for (const char* run : {"new link", "link replaced"}) {
    RefreshShortcuts(GetProgramFilesFolder(nullptr), OptionsOf(L"installer.exe -US true -K one -X \"TWO WORDS\""),
                     [this](std::wstring* path) { *path = PrivateFolder(); return DWORD{ERROR_SUCCESS}; });
    LinkFields fields;
    ASSERT_TRUE(ReadLink(file, &fields)) << run;
    EXPECT_EQ(0, _wcsicmp(engine_.c_str(), fields.strPath.c_str())) << run << ": " << Utf8(fields.strPath);
    EXPECT_EQ(L"-K one -X 'two words' -mode fast", fields.strArguments) << run;
    EXPECT_EQ(folder, fields.strWorkingDirectory) << run;
    EXPECT_EQ(L"C:\\icons\\app.ico", fields.strIcon) << run;
    EXPECT_EQ(0, fields.nIconIndex) << run;
    EXPECT_EQ(L"Sample Application", fields.strDescription) << run;
  }
  EXPECT_EQ(std::set<std::wstring>{L"D\\\xd55c\xae00\\Sample Application.lnk"}, FilesNow());
  EXPECT_TRUE(ShortcutFileExists(folder + L"\\Sample Application"));
  EXPECT_TRUE(ShortcutFileExists(folder + L"\\Sample Application.LNK"));
  EXPECT_FALSE(ShortcutFileExists(folder + L"\\Other Application.lnk"));
}

// The user's own shell-folder entry for a folder, changed for one test and
// restored afterwards.
class ScopedShellFolderEntry {
 public:
  ScopedShellFolderEntry(const wchar_t* name, const std::wstring& value) : name_(name) {
    ::RegCreateKeyExW(HKEY_CURRENT_USER, KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    DWORD size = sizeof(saved_);
    had_ = ::RegQueryValueExW(key_, name, nullptr, &type_, reinterpret_cast<BYTE*>(saved_), &size) == ERROR_SUCCESS;
    saved_size_ = size;
    ::RegSetValueExW(key_, name, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
  ~ScopedShellFolderEntry() {
    if (had_) {
      ::RegSetValueExW(key_, name_, 0, type_, reinterpret_cast<const BYTE*>(saved_), saved_size_);
    } else {
      ::RegDeleteValueW(key_, name_);
    }
    ::RegCloseKey(key_);
  }
  ScopedShellFolderEntry(const ScopedShellFolderEntry&) = delete;
  ScopedShellFolderEntry& operator=(const ScopedShellFolderEntry&) = delete;

 private:
  static constexpr const wchar_t* KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  const wchar_t* name_;
  HKEY key_ = nullptr;
  bool had_ = false;
  DWORD type_ = REG_EXPAND_SZ;
  wchar_t saved_[MAX_PATH] = L"";
  DWORD saved_size_ = 0;
};

std::wstring ShortPath(const std::wstring& path) {
  wchar_t buffer[MAX_PATH] = L"";
  const DWORD length = ::GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(buffer) : std::wstring();
}

TEST_F(ShortcutRefreshTest, LocationsAreJudgedByWhereTheyReallyAre) {
  const std::wstring system32 = SpecialFolder(CSIDL_SYSTEM);
  const std::wstring short_common_startup = ShortPath(common_startup_);
  ASSERT_FALSE(short_common_startup.empty());
  ASSERT_NE(short_common_startup, common_startup_) << "the prefix gives no 8.3 form";
  const std::wstring victim = system32 + L"\\avtest-refresh-" + std::to_wstring(::GetCurrentProcessId()) + L".lnk";
  struct Case {
    const char* pszDescription;
    std::wstring strLocation;
    const wchar_t* pszRedirectedDesktop;  // the user's Desktop entry during the run, or null
    const char* pszLog;                   // what the log says of the entry
    const wchar_t* pszLink;               // the link made, or null
  };
  const Case cases[] = {
      {"Desktop redirected to the system folder, entry located there", system32, system32.c_str(),
       "skipped, the location is no folder for shortcuts", nullptr},
      {"8.3 form of the all-users Startup folder", short_common_startup, nullptr,
       "skipped, the location is no folder for shortcuts", nullptr},
      {"Desktop redirected to the 8.3 form of the all-users Startup folder", short_common_startup,
       short_common_startup.c_str(), "skipped, the location is no folder for shortcuts", nullptr},
      {"8.3 form of the user's Quick Launch folder", ShortPath(quick_launch_), nullptr, "created", L"Q\\A.lnk"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<ScopedShellFolderEntry> redirect;
    if (c.pszRedirectedDesktop != nullptr) {
      redirect = std::make_unique<ScopedShellFolderEntry>(L"Desktop", c.pszRedirectedDesktop);
    }
    WriteSetupInfo(Shortcuts(Entry("avtest-refresh-" + std::to_string(::GetCurrentProcessId()),
                                   Utf8(c.strLocation), "{E}", "-K one -X two")));
    const std::wstring log = RefreshWithLog();
    redirect.reset();
    std::set<std::wstring> expected;
    if (c.pszLink != nullptr) {
      expected.insert(std::wstring(c.pszLink).substr(0, 2) + L"avtest-refresh-" +
                      std::to_wstring(::GetCurrentProcessId()) + L".lnk");
    }
    EXPECT_EQ(expected, FilesNow()) << c.pszDescription;
    EXPECT_NE(std::wstring::npos, log.find(std::wstring(c.pszLog, c.pszLog + std::strlen(c.pszLog))))
        << c.pszDescription << ": " << Utf8(log);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(victim.c_str())) << c.pszDescription;
    ::DeleteFileW(victim.c_str());
    for (const std::wstring& file : FilesNow()) ::DeleteFileW(FullPath(file).c_str());
  }
}

TEST_F(ShortcutRefreshTest, ReplacesALinkAtTheDestinationWithoutFollowingIt) {
  const std::wstring other = outside_.Path() + L"\\other.lnk";
  ASSERT_TRUE(avtest::WriteFileBytes(other, "other file"));
  ASSERT_TRUE(::CreateHardLinkW((desktop_ + L"\\A.lnk").c_str(), other.c_str(), nullptr));
  WriteSetupInfo(Shortcuts(Entry("A", "{D}", "C:\\old\\Arventium.exe", "-K one -X two")));
  const std::wstring log = RefreshWithLog();
  EXPECT_NE(std::wstring::npos, log.find(L"shortcut \"A\": created")) << Utf8(log);
  EXPECT_EQ("other file", avtest::ReadFileBytes(other));
  LinkFields fields;
  EXPECT_TRUE(ReadLink(desktop_ + L"\\A.lnk", &fields));
  EXPECT_EQ((std::set<std::wstring>{L"D\\A.lnk", L"T\\other.lnk"}), FilesNow());
}

TEST_F(ShortcutRefreshTest, EveryEntryNotUsedHasItsReasonInTheLog) {
  WriteSetupInfo(Shortcuts(Entry("Other Options", "{D}", "{E}", "-K one -X three") +
                           Entry("Too Long", "{D}", "{E}", "-K one -X two " + std::string(2100, 'c')) +
                           Entry("Outside", "{T}", "{E}", "-K one -X two") +
                           Entry("Startup", "{U}", "{E}", "-K one -X two") +
                           Entry("Missing", "{D}\\missing", "{E}", "-K one -X two") +
                           Entry("CON", "{D}", "{E}", "-K one -X two") +
                           Entry("Relative", "Desktop", "{E}", "-K one -X two") +
                           Entry("Valid", "{D}", "{E}", "-K one -X two")));
  const std::wstring log = RefreshWithLog();
  const wchar_t* const lines[] = {
      L"shortcut \"Other Options\": skipped, its -K or -X value is not this run's\n",
      L"shortcut \"Too Long\": skipped, a value is longer than 2047 characters\n",
      L"shortcut \"Outside\": skipped, the location is no folder for shortcuts\n",
      L"shortcut \"Startup\": skipped, the location is no folder for shortcuts\n",
      L"shortcut \"Missing\": skipped, the location does not exist\n",
      L"shortcut \"CON\": skipped, the id is no plain file name\n",
      L"shortcut \"Relative\": skipped, the location is no full path in normal form\n",
      L"shortcut \"Valid\": created ",
  };
  for (const wchar_t* line : lines) EXPECT_NE(std::wstring::npos, log.find(line)) << Utf8(line) << "\n" << Utf8(log);
  EXPECT_EQ(std::set<std::wstring>{L"D\\Valid.lnk"}, FilesNow());
}

// A file of many thousand entries costs the walk through them, never more
// than SHORTCUT_ENTRIES_MAX entries handled nor log lines beyond the bounds.
TEST_F(ShortcutRefreshTest, MatchingEntriesBeyondTheBoundAreLeftAndCounted) {
  std::string entries;
  for (unsigned i = 0; i < SHORTCUT_SKIPS_LOGGED_MAX + 5; ++i) {
    entries += Entry("Other " + std::to_string(i), "{D}", "{E}", "-K other -X two");
  }
  // Matching entries that are handled cheaply (an id that is a device name),
  // the last one within the bound, and more beyond it.
  for (unsigned i = 1; i < SHORTCUT_ENTRIES_MAX; ++i) entries += Entry("CON", "{D}", "{E}", "-K one -X two");
  entries += Entry("Last Handled", "{D}", "{E}", "-K one -X two");
  entries += Entry("Beyond", "{D}", "{E}", "-K one -X two");
  entries += Entry("CON", "{D}", "{E}", "-K one -X two") + Entry("CON", "{D}", "{E}", "-K one -X two");
  WriteSetupInfo(Shortcuts(entries));
  const std::wstring log = RefreshWithLog();
  const auto count = [&log](const std::wstring& text) {
    size_t found = 0;
    for (size_t at = log.find(text); at != std::wstring::npos; at = log.find(text, at + 1)) ++found;
    return found;
  };
  EXPECT_EQ(std::set<std::wstring>{L"D\\Last Handled.lnk"}, FilesNow());
  EXPECT_EQ(SHORTCUT_SKIPS_LOGGED_MAX, count(L": skipped, its -K or -X value is not this run's\n"));
  EXPECT_EQ(SHORTCUT_ENTRIES_MAX - 1, count(L"shortcut \"CON\": skipped, the id is no plain file name\n"));
  EXPECT_EQ(1u, count(L"shortcut \"Last Handled\": created "));
  EXPECT_EQ(0u, count(L"Beyond"));
  EXPECT_EQ(1u, count(L"\n3 more matching shortcut entries left alone: at most 256 are handled in one run\n"));
  EXPECT_EQ(1u, count(L"\n5 more shortcut entries skipped (a value too long, or not this run's -K or -X value), "
                      L"not logged one by one\n"));
}

TEST_F(ShortcutRefreshTest, SetupInformationFileLargerThanTheBoundIsNotParsed) {
  struct Case {
    const char* pszDescription;
    size_t nPadding;  // bytes of comment after the entry
    bool bParsed;
  };
  const Case cases[] = {
      {"just within the bound", SETUP_INFO_MAX_BYTES - 1024, true},
      {"one mebibyte over it", SETUP_INFO_MAX_BYTES + 1024 * 1024, false},
  };
  for (const Case& c : cases) {
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" +
                       Shortcuts(Entry("A", Utf8(desktop_), Utf8(engine_), "-K one -X two"));
    text += "<!--" + std::string(c.nPadding - text.size() - 7, 'p') + "-->\n";
    ASSERT_TRUE(avtest::WriteFileBytes(info_file_, text));
    const std::wstring log = RefreshWithLog();
    EXPECT_EQ(c.bParsed, FilesNow().count(L"D\\A.lnk") == 1) << c.pszDescription;
    EXPECT_EQ(!c.bParsed, log.find(L"not used: it is larger than 4 MiB and is not parsed") != std::wstring::npos)
        << c.pszDescription << ": " << Utf8(log);
    for (const std::wstring& file : FilesNow()) ::DeleteFileW(FullPath(file).c_str());
  }
}

// The token query, answered for the test: the process token is an elevated
// one, linked to `g_linked_token`.
HANDLE g_linked_token = nullptr;
BOOL WINAPI FakeTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS type, LPVOID data, DWORD size,
                                 PDWORD returned) {
  if (type == TokenElevationType) {
    *static_cast<TOKEN_ELEVATION_TYPE*>(data) = TokenElevationTypeFull;
    *returned = sizeof(TOKEN_ELEVATION_TYPE);
    return TRUE;
  }
  if (type == TokenLinkedToken) {
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), g_linked_token, ::GetCurrentProcess(), &copy, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
      return FALSE;
    }
    static_cast<TOKEN_LINKED_TOKEN*>(data)->LinkedToken = copy;
    *returned = sizeof(TOKEN_LINKED_TOKEN);
    return TRUE;
  }
  return ::GetTokenInformation(token, type, data, size, returned);
}

class ScopedFakeLinkedToken {
 public:
  explicit ScopedFakeLinkedToken(HANDLE token) : saved_(GetShortcutUserSystem()) {
    g_linked_token = token;
    GetShortcutUserSystem().getTokenInformation = FakeTokenInformation;
  }
  ~ScopedFakeLinkedToken() {
    GetShortcutUserSystem() = saved_;
    g_linked_token = nullptr;
  }
  ScopedFakeLinkedToken(const ScopedFakeLinkedToken&) = delete;
  ScopedFakeLinkedToken& operator=(const ScopedFakeLinkedToken&) = delete;

 private:
  ShortcutUserSystem saved_;
};

// The process token with the Administrators group made deny-only, as the
// system makes a user's unelevated token, at impersonation `level`; with
// `user_denied`, the user's own SID is deny-only too, as for a user whom a
// folder does not admit (Wine still matches a token's user SID); the handle
// has `access`.
av::ScopedHandle UnelevatedToken(SECURITY_IMPERSONATION_LEVEL level, bool user_denied, ACCESS_MASK access) {
  HANDLE process = nullptr;
  ::OpenProcessToken(::GetCurrentProcess(), TOKEN_ALL_ACCESS, &process);
  const av::ScopedHandle process_token(process);
  BYTE admins_sid[SECURITY_MAX_SID_SIZE];
  DWORD sid_size = sizeof(admins_sid);
  ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins_sid, &sid_size);
  BYTE user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD user_size = sizeof(user);
  ::GetTokenInformation(process_token.Get(), TokenUser, user, user_size, &user_size);
  SID_AND_ATTRIBUTES disabled[] = {{admins_sid, 0}, {reinterpret_cast<TOKEN_USER*>(user)->User.Sid, 0}};
  HANDLE restricted = nullptr;
  ::CreateRestrictedToken(process_token.Get(), 0, user_denied ? 2 : 1, disabled, 0, nullptr, 0, nullptr,
                          &restricted);
  const av::ScopedHandle restricted_token(restricted);
  HANDLE copy = nullptr;
  ::DuplicateTokenEx(restricted_token.Get(), access, nullptr, level, TokenImpersonation, &copy);
  return av::ScopedHandle(copy);
}

// A folder whose access list admits Administrators and SYSTEM only.
bool CreateAdministratorsFolder(const std::wstring& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)",
                                                              SDDL_REVISION_1, &descriptor, nullptr)) {
    return false;
  }
  const av::ScopedLocalMemory owner(descriptor);
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor, FALSE};
  return ::CreateDirectoryW(path.c_str(), &attributes) != FALSE;
}

// The user's own places are judged and written with the user's linked
// token; the all-users places, which only administrators may write, with
// the installer's own rights whatever the user's token.
TEST_F(ShortcutRefreshTest, OnlyTheUsersOwnPlacesAreJudgedWithTheUsersLinkedToken) {
  ASSERT_TRUE(CreateAdministratorsFolder(desktop_ + L"\\admins"));
  ASSERT_TRUE(CreateAdministratorsFolder(common_desktop_ + L"\\admins"));
  struct Case {
    const char* pszDescription;
    SECURITY_IMPERSONATION_LEVEL level;  // of the linked token; SecurityAnonymous: none
    bool bUserDenied;                    // the token's user SID is deny-only
    ACCESS_MASK access;                  // what the token's handle allows
    const char* pszLocation;
    const char* pszLog;
    const wchar_t* pszLink;
  };
  const Case cases[] = {
      {"no linked token", SecurityAnonymous, false, 0, "{D}\\admins", "created", L"D\\admins\\A.lnk"},
      {"impersonation token, folder the user may write", SecurityImpersonation, false, TOKEN_ALL_ACCESS, "{D}",
       "created", L"D\\A.lnk"},
      {"identification token, folder the user may write", SecurityIdentification, false, TOKEN_ALL_ACCESS, "{D}",
       "created", L"D\\A.lnk"},
      // What only Windows shows: Wine's access check admits a token's user
      // even where it is deny-only, and Wine opens files whatever the
      // impersonated token. The row stands for Windows runs.
      {"identification token, a folder that does not admit the user", SecurityIdentification, true,
       TOKEN_ALL_ACCESS, "{D}\\admins", "skipped, the user may not create files there", nullptr},
      // The system's check fails closed: a token it will not let us query.
      {"identification token that cannot be queried", SecurityIdentification, false, TOKEN_IMPERSONATE, "{D}",
       "skipped, the user may not create files there", nullptr},
      // The all-users Desktop: the user's token is not asked at all. Under
      // Wine only the last row tells: Wine keeps no access list of a folder
      // but shows one made from its Unix permissions, which let its owner,
      // the user, write (tests/e2e/shortcut-linked-token.sh takes that away).
      {"identification token, all-users folder that only administrators may write", SecurityIdentification,
       false, TOKEN_ALL_ACCESS, "{A}\\admins", "created", L"A\\admins\\A.lnk"},
      {"impersonation token, all-users folder that only administrators may write", SecurityImpersonation, false,
       TOKEN_ALL_ACCESS, "{A}\\admins", "created", L"A\\admins\\A.lnk"},
      {"identification token that cannot be queried, all-users folder", SecurityIdentification, false,
       TOKEN_IMPERSONATE, "{A}", "created", L"A\\A.lnk"},
  };
  const bool under_wine = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  for (const Case& c : cases) {
    if (under_wine && c.bUserDenied) continue;
    const av::ScopedHandle token =
        c.level != SecurityAnonymous ? UnelevatedToken(c.level, c.bUserDenied, c.access) : av::ScopedHandle();
    if (c.level != SecurityAnonymous) {
      ASSERT_TRUE(token.IsValid()) << c.pszDescription;
    }
    std::unique_ptr<ScopedFakeLinkedToken> fake;
    if (token) fake = std::make_unique<ScopedFakeLinkedToken>(token.Get());
    WriteSetupInfo(Shortcuts(Entry("A", c.pszLocation, "C:\\old\\Arventium.exe", "-K one -X two")));
    const std::wstring log = RefreshWithLog();
    fake.reset();
    std::set<std::wstring> expected;
    if (c.pszLink != nullptr) expected.insert(c.pszLink);
    EXPECT_EQ(expected, FilesNow()) << c.pszDescription << ": " << Utf8(log);
    const std::wstring line = L"shortcut \"A\": " + std::wstring(c.pszLog, c.pszLog + std::strlen(c.pszLog));
    EXPECT_NE(std::wstring::npos, log.find(line)) << c.pszDescription << ": " << Utf8(log);
    for (const std::wstring& file : FilesNow()) ::DeleteFileW(FullPath(file).c_str());
  }
}

TEST(ShortcutEntryCheckTest, AcceptsOnlyPlainFileNames) {
  struct Case {
    const wchar_t* pszName;
    bool bPlain;
  };
  const Case cases[] = {
      {L"Sample Application", true}, {L"\xd55c\xae00", true}, {L"v9.2 engine", true}, {L"", false},
      {L".", false},  {L"..", false}, {L"a..b", false}, {L"a\\b", false}, {L"a/b", false}, {L"C:a", false},
      {L"a*", false}, {L"a?", false}, {L"a\"b", false}, {L"a<b>", false}, {L"a|b", false}, {L"a\tb", false},
      {L"CON", false}, {L"nul.txt", false}, {L"Com1", false}, {L"LPT9 ", false}, {L"CONOUT$", false},
      {L"COM10", true}, {L"console", true}, {L"Sample.", false}, {L"Sample ", false}, {L"prn.lnk", false},
      {L"aux.tar.gz", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.bPlain, IsPlainFileName(c.pszName)) << Utf8(c.pszName);
}

}  // namespace
