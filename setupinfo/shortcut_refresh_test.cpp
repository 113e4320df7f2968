#include "setupinfo/shortcut_refresh.h"

#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <set>
#include <string>

#include "platform/file_system.h"
#include "platform/scoped_handle.h"
#include "platform/system_folders.h"
#include "setupinfo/shortcut_entry_check.h"
#include "setupinfo/xml_test_support.h"
#include "tests/support/test_paths.h"

namespace {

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
// one in the Start Menu, "{U}" and "{C}" for folders in the user's and the
// all-users Startup folder, "{T}" for a folder outside both, "{E}" for the
// engine path.
std::string Entry(const std::string& id, const std::string& location, const std::string& target,
                  const std::string& command, const std::string& icon = "C:\\icons\\app.ico") {
  return "<shortcut id=\"" + id + "\" location=\"" + location + "\" icon=\"" + icon + "\" target=\"" +
         target + "\" command=\"" + command + "\"/>\n";
}

std::string Shortcuts(const std::string& entries) {
  return "<arventium><shortcuts>\n" + entries + "</shortcuts></arventium>\n";
}

class ShortcutRefreshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    const std::wstring suffix = L"\\avtest-refresh-" + std::to_wstring(::GetCurrentProcessId());
    desktop_ = SpecialFolder(CSIDL_DESKTOPDIRECTORY) + suffix;
    start_menu_ = SpecialFolder(CSIDL_STARTMENU) + suffix;
    ASSERT_TRUE(CreateDirectoryTree(desktop_ + L"\\" + KOREAN_FOLDER));
    ASSERT_TRUE(CreateDirectoryTree(start_menu_));
    startup_ = SpecialFolder(CSIDL_STARTUP) + suffix;
    common_startup_ = SpecialFolder(CSIDL_COMMON_STARTUP) + suffix;
    ASSERT_TRUE(CreateDirectoryTree(startup_));
    ASSERT_TRUE(CreateDirectoryTree(common_startup_));
    const std::wstring info_folder = GetLocalLowFolder() + L"QUORBAND\\ARVENTIUM";
    ASSERT_TRUE(CreateDirectoryTree(info_folder));
    info_file_ = GetLocalLowFolder() + SETUP_INFO_SUB_PATH;
    engine_ = GetInstallDirectory(nullptr) + L"\\" + ENGINE_FILE_NAME;
  }

  void TearDown() override {
    avtest::RemoveTree(desktop_);
    avtest::RemoveTree(start_menu_);
    avtest::RemoveTree(startup_);
    avtest::RemoveTree(common_startup_);
    ::DeleteFileW(info_file_.c_str());
    ::CoUninitialize();
  }

  void WriteSetupInfo(std::string text) {
    Replace(&text, "{D}", Utf8(desktop_));
    Replace(&text, "{S}", Utf8(start_menu_));
    Replace(&text, "{U}", Utf8(startup_));
    Replace(&text, "{C}", Utf8(common_startup_));
    Replace(&text, "{T}", Utf8(outside_.Path()));
    Replace(&text, "{E}", Utf8(engine_));
    ASSERT_TRUE(avtest::WriteFileBytes(info_file_, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + text));
  }

  // Every file now in the test folders, as "D\name", "S\name" or "T\name".
  std::set<std::wstring> FilesNow() {
    std::set<std::wstring> files;
    ListFiles(desktop_, L"D\\", &files);
    ListFiles(start_menu_, L"S\\", &files);
    ListFiles(outside_.Path(), L"T\\", &files);
    return files;
  }

  std::wstring FullPath(const std::wstring& relative) {
    const std::wstring rest = relative.substr(2);
    const std::wstring& folder = relative[0] == L'D'   ? desktop_
                                 : relative[0] == L'S' ? start_menu_
                                 : relative[0] == L'U' ? startup_
                                 : relative[0] == L'C' ? common_startup_
                                                       : outside_.Path();
    return folder + L"\\" + rest;
  }

  avtest::ScratchFolder outside_{L"refresh-outside"};
  std::wstring desktop_, start_menu_, startup_, common_startup_, info_file_, engine_;
};

const wchar_t INSTALLER[] = L"\"C:\\Setup Files\\installer.exe\" -US true -K one -X two";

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
      {"location outside Desktop and Start Menu", INSTALLER, Shortcuts(Entry("A", "{T}", "{E}", "-K one -X two")),
       nullptr, nullptr},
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

    RefreshShortcuts(nullptr, c.pszCommandLine);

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
  WriteSetupInfo(Shortcuts(Entry("Sample Application", "{D}\\" + Utf8(KOREAN_FOLDER), "{E}",
                                 "-K one -X 'two words' -mode fast")));
  RefreshShortcuts(nullptr, L"installer.exe -US true -K one -X \"TWO WORDS\"");
  LinkFields fields;
  ASSERT_TRUE(ReadLink(folder + L"\\Sample Application.lnk", &fields));
  EXPECT_EQ(0, _wcsicmp(engine_.c_str(), fields.strPath.c_str())) << Utf8(fields.strPath);
  EXPECT_EQ(L"-K one -X 'two words' -mode fast", fields.strArguments);
  EXPECT_EQ(folder, fields.strWorkingDirectory);
  EXPECT_EQ(L"C:\\icons\\app.ico", fields.strIcon);
  EXPECT_EQ(0, fields.nIconIndex);
  EXPECT_EQ(L"Sample Application", fields.strDescription);
  EXPECT_TRUE(ShortcutFileExists(folder + L"\\Sample Application"));
  EXPECT_TRUE(ShortcutFileExists(folder + L"\\Sample Application.LNK"));
  EXPECT_FALSE(ShortcutFileExists(folder + L"\\Other Application.lnk"));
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
