#include "engine/component_registration.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/private_folder.h"
#include "platform/file_system.h"
#include "tests/support/test_paths.h"

namespace {

constexpr wchar_t kRecordKey[] = L"SOFTWARE\\QUORBAND\\ARVENTIUM\\SampleControl";
constexpr wchar_t kClassesKey[] = L"SOFTWARE\\Classes\\";
constexpr wchar_t kMarker[] = L"present before the run";
constexpr wchar_t kPackageProductName[] = L"Microsoft Visual C++ 2005 Redistributable";

std::wstring InFolder(const wchar_t* unix_folder, const wchar_t* name) {
  return avtest::HostPath(unix_folder) + L"\\" + name;
}

std::wstring WindowsFile(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  const UINT length = ::GetWindowsDirectoryW(folder, MAX_PATH);
  return std::wstring(folder, length) + L"\\" + name;
}

bool CopyInto(const std::wstring& source, const avtest::ScratchFolder& scratch) {
  const std::wstring name = source.substr(source.find_last_of(L'\\') + 1);
  return ::CopyFileW(source.c_str(), scratch.File(name).c_str(), FALSE) != FALSE;
}

// The text value `name` of `key` (the tests run as 64-bit programs, so in the
// 64-bit view); empty when missing.
std::wstring ReadText(HKEY root, const std::wstring& key, const wchar_t* name) {
  wchar_t text[1024] = {};
  DWORD size = sizeof(text) - sizeof(wchar_t);
  if (::RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr,
                     text, &size) != ERROR_SUCCESS) {
    return std::wstring();
  }
  return text;
}

// ---------------------------------------------------------------------------
// RegisterComServer

enum class DllSearch { kUnchanged, kDllDirectoryEmpty, kSystemFolderOnly };

const char* DllSearchName(DllSearch search) {
  switch (search) {
    case DllSearch::kUnchanged: return "default DLL search";
    case DllSearch::kDllDirectoryEmpty: return "SetDllDirectoryW(L\"\")";
    case DllSearch::kSystemFolderOnly: return "SetDefaultDllDirectories(SYSTEM32)";
  }
  return "";
}

// Restricts the process's DLL search as the installer's start-up does, and
// loosens it again afterwards (a default set cannot be taken back, only
// widened to the default directories).
class TestDllSearch {
 public:
  explicit TestDllSearch(DllSearch search) : search_(search) {
    if (search_ == DllSearch::kDllDirectoryEmpty) ::SetDllDirectoryW(L"");
    if (search_ == DllSearch::kSystemFolderOnly) ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
  ~TestDllSearch() {
    if (search_ == DllSearch::kDllDirectoryEmpty) ::SetDllDirectoryW(nullptr);
    if (search_ == DllSearch::kSystemFolderOnly) ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  }

 private:
  DllSearch search_;
};

struct RegistrationRow {
  const char* name;
  std::vector<std::wstring> copied;  // files put into the scratch folder
  const wchar_t* library;            // file name inside the scratch folder
  bool folder_exists;
  int expected;
  bool recorded;  // the sample control's record names the scratch copy
};

class RegisterComServerTest : public ::testing::Test {
 protected:
  void SetUp() override { DeleteRecord(); }
  void TearDown() override { DeleteRecord(); }
  static void DeleteRecord() { ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kRecordKey, KEY_WOW64_64KEY, 0); }
};

TEST_F(RegisterComServerTest, ResultsRecordAndCurrentDirectory) {
  const std::wstring control = InFolder(AV_SAMPLE_PAYLOAD_DIR, L"ArventiumAX92.dll");
  const std::wstring basic = InFolder(AV_SAMPLE_PAYLOAD_DIR, L"AvBasicLib92.dll");
  const std::vector<RegistrationRow> rows = {
      {"control with AvBasicLib92.dll beside it", {control, basic}, L"ArventiumAX92.dll", true, 1, true},
      {"control alone: its import is not found", {control}, L"ArventiumAX92.dll", true, 0, false},
      {"no DllRegisterServer counts as registered", {basic}, L"AvBasicLib92.dll", true, 1, false},
      {"DllRegisterServer returns 183",
       {InFolder(AV_REGISTRATION_DIR, L"status183.dll")}, L"status183.dll", true, 1, false},
      {"DllRegisterServer returns E_FAIL",
       {InFolder(AV_REGISTRATION_DIR, L"statusfail.dll")}, L"statusfail.dll", true, 0, false},
      {"control that loads AvBasicLib92.dll by name while it registers",
       {InFolder(AV_REGISTRATION_DIR, L"loadsibling.dll"), basic}, L"loadsibling.dll", true, 1,
       false},
      {"missing library", {}, L"missing.dll", true, 0, false},
      {"missing folder", {control, basic}, L"ArventiumAX92.dll", false, 0, false},
  };
  const std::wstring before = avtest::ExecutableFolder();
  // Wine keeps a control whose import was not found mapped, so its copy
  // cannot be replaced: every row gets a folder of its own.
  int folder_number = 0;
  // The restricted searches come last: a default set cannot be undone.
  for (DllSearch search : {DllSearch::kUnchanged, DllSearch::kDllDirectoryEmpty,
                           DllSearch::kSystemFolderOnly}) {
    const TestDllSearch scope(search);
    for (const RegistrationRow& row : rows) {
      SCOPED_TRACE(std::string(row.name) + " with " + DllSearchName(search));
      DeleteRecord();
      avtest::ScratchFolder scratch((L"register" + std::to_wstring(++folder_number)).c_str());
      for (const std::wstring& file : row.copied) {
        ASSERT_TRUE(CopyInto(file, scratch)) << "copy failed with " << ::GetLastError();
      }
      const std::wstring folder = row.folder_exists ? scratch.Path() : scratch.File(L"missing");
      ASSERT_TRUE(::SetCurrentDirectoryW(before.c_str()));

      EXPECT_EQ(RegisterComServer(folder, scratch.File(row.library)), row.expected);

      wchar_t after[1024] = {};
      ::GetCurrentDirectoryW(1024, after);
      EXPECT_EQ(::lstrcmpiW((std::wstring(after) + L"\\").c_str(), before.c_str()), 0)
          << "current directory afterwards: " << testing::PrintToString(std::wstring(after));
      // The control's folder left the DLL search with the call: a library
      // there that nothing has loaded yet is not found by name.
      if (search == DllSearch::kSystemFolderOnly && row.folder_exists && row.expected == 1) {
        const std::wstring probe = scratch.File(L"probe-sibling.dll");
        ASSERT_TRUE(::CopyFileW(basic.c_str(), probe.c_str(), FALSE));
        const HMODULE found = ::LoadLibraryW(L"probe-sibling.dll");
        EXPECT_EQ(found, nullptr) << "the control's folder is still searched";
        if (found != nullptr) ::FreeLibrary(found);
      }
      const std::wstring recorded = ReadText(HKEY_LOCAL_MACHINE, kRecordKey, L"RegisteredPath");
      if (row.recorded) {
        EXPECT_EQ(::lstrcmpiW(recorded.c_str(), scratch.File(row.library).c_str()), 0)
            << "recorded path: " << testing::PrintToString(recorded);
      } else {
        EXPECT_TRUE(recorded.empty()) << "recorded path: " << testing::PrintToString(recorded);
      }
    }
  }
}

TEST_F(RegisterComServerTest, UnregisterResultsRecordAndCurrentDirectory) {
  const std::wstring control = InFolder(AV_SAMPLE_PAYLOAD_DIR, L"ArventiumAX92.dll");
  const std::wstring basic = InFolder(AV_SAMPLE_PAYLOAD_DIR, L"AvBasicLib92.dll");
  const struct {
    const char* name;
    std::vector<std::wstring> copied;
    const wchar_t* library;
    bool folder_exists;
    bool registered_before;  // the sample control's record exists before the call
    int expected;
  } rows[] = {
      {"control with AvBasicLib92.dll beside it: its record goes", {control, basic},
       L"ArventiumAX92.dll", true, true, 1},
      {"control with nothing registered: S_FALSE counts as done", {control, basic},
       L"ArventiumAX92.dll", true, false, 1},
      {"no DllUnregisterServer counts as done", {basic}, L"AvBasicLib92.dll", true, true, 1},
      {"DllUnregisterServer returns E_FAIL",
       {InFolder(AV_REGISTRATION_DIR, L"statusfail.dll")}, L"statusfail.dll", true, true, 0},
      {"control alone: its import is not found", {control}, L"ArventiumAX92.dll", true, true, 0},
      {"missing library", {}, L"missing.dll", true, true, 0},
      {"missing folder", {control, basic}, L"ArventiumAX92.dll", false, true, 0},
  };
  const std::wstring before = avtest::ExecutableFolder();
  int folder_number = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    DeleteRecord();
    avtest::ScratchFolder scratch((L"unregister" + std::to_wstring(++folder_number)).c_str());
    for (const std::wstring& file : row.copied) {
      ASSERT_TRUE(CopyInto(file, scratch)) << "copy failed with " << ::GetLastError();
    }
    if (row.registered_before) {
      HKEY key = nullptr;
      ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRecordKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                ERROR_SUCCESS);
      ::RegCloseKey(key);
    }
    const std::wstring folder = row.folder_exists ? scratch.Path() : scratch.File(L"missing");
    ASSERT_TRUE(::SetCurrentDirectoryW(before.c_str()));

    EXPECT_EQ(UnregisterComServer(folder, scratch.File(row.library)), row.expected);

    wchar_t after[1024] = {};
    ::GetCurrentDirectoryW(1024, after);
    EXPECT_EQ(::lstrcmpiW((std::wstring(after) + L"\\").c_str(), before.c_str()), 0)
        << "current directory afterwards: " << testing::PrintToString(std::wstring(after));
    HKEY key = nullptr;
    const bool record_left =
        ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRecordKey, 0, KEY_READ, &key) == ERROR_SUCCESS;
    if (record_left) ::RegCloseKey(key);
    // Only the sample control that loaded removes its record.
    const bool removes = row.library == std::wstring(L"ArventiumAX92.dll") && row.expected == 1;
    EXPECT_EQ(record_left, row.registered_before && !removes);
  }
  DeleteRecord();
}

// ---------------------------------------------------------------------------
// EnsureVcRuntime

// What lies where the runtime package could be told to unpack before it runs.
enum class Planted {
  kNothing,
  kDriveRootFolder,  // C:\temp with a second name of a file under the package's file name
  kTakenName,        // a folder of the unpack folder's name already in the private folder
  kAllNamesTaken,    // folders of every name the unpack folder may take
};

// The folders between the temporary folder and the private folder.
enum class Depth {
  kOne,         // one folder, as named
  kLongNames,   // below it, folders of 40-character names up to 230 characters: the
                // unpack folder's path is too long for the package, its 8.3 form is not
  kShortNames,  // folders of 8-character names up to 250 characters, which have no
                // shorter form: the unpack folder's 8.3 form is too long as well
};

struct RuntimeRow {
  const char* name;
  bool key_before;          // product key present, with a marker the package would overwrite
  const wchar_t* payloads;  // folder holding the vcredist_x86.exe to use
  Planted planted;
  const wchar_t* private_parent_name;  // the private folder's parent, below the temporary folder
  Depth depth;
  FailureReason expected;
  DWORD expected_error;
  const wchar_t* product_name_after;  // nullptr: the key is missing afterwards
  // The folder the package was told to use, or when the run failed with a
  // system error, the folder the failure names; nullptr: neither.
  const wchar_t* unpack_folder_name;
};

constexpr wchar_t kPackageRecordKey[] = L"SOFTWARE\\QUORBAND\\ARVENTIUM\\SampleRuntimePackage";

class EnsureVcRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override { Clean(); }
  void TearDown() override { Clean(); }

  static std::wstring DriveRootFolder() { return L"C:\\temp"; }
  static std::wstring PlantedLink() { return DriveRootFolder() + L"\\vcredist.msi"; }

  static void Clean() {
    ::RegDeleteKeyExW(HKEY_CLASSES_ROOT, VC_RUNTIME_PRODUCT_KEY, KEY_WOW64_64KEY, 0);
    // Wine keeps HKEY_CLASSES_ROOT under HKLM\Software\Classes.
    ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kClassesKey) + VC_RUNTIME_PRODUCT_KEY).c_str(),
                      KEY_WOW64_64KEY, 0);
    ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kPackageRecordKey, KEY_WOW64_64KEY, 0);
    ::DeleteFileW(PlantedLink().c_str());
    ::RemoveDirectoryW(DriveRootFolder().c_str());
  }

  static bool WriteProductKey() {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CLASSES_ROOT, VC_RUNTIME_PRODUCT_KEY, 0, nullptr, 0,
                          KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    const bool written = ::RegSetValueExW(key, L"ProductName", 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(kMarker),
                                          sizeof(kMarker)) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    return written;
  }

  static bool ProductKeyExists() {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, VC_RUNTIME_PRODUCT_KEY, 0, KEY_READ | KEY_WOW64_64KEY,
                        &key) != ERROR_SUCCESS) {
      return false;
    }
    ::RegCloseKey(key);
    return true;
  }

  // The folder the sample package recorded; empty when it did not run.
  static std::wstring RecordedUnpackFolder() {
    return ReadText(HKEY_LOCAL_MACHINE, kPackageRecordKey, L"UnpackFolder");
  }
};

// The 8.3 form of an existing path of any length; `path` when it has none.
std::wstring ShortPath(const std::wstring& path) {
  const std::wstring given = path.size() >= MAX_PATH ? L"\\\\?\\" + path : path;
  wchar_t buffer[1024];
  const DWORD length = ::GetShortPathNameW(given.c_str(), buffer, 1024);
  if (length == 0 || length >= 1024) return path;
  const std::wstring form(buffer, length);
  return form.rfind(L"\\\\?\\", 0) == 0 ? form.substr(4) : form;
}

// Makes folders of `part`-character names below `folder` until the path is
// `length` characters long; the deepest one.
std::wstring MakeDeepFolder(std::wstring folder, size_t length, size_t part) {
  while (folder.size() + 1 < length) {
    folder += L'\\' + std::wstring(std::min(part, length - folder.size() - 1), L'p');
    if (!::CreateDirectoryW(folder.c_str(), nullptr)) return std::wstring();
  }
  return folder;
}

TEST_F(EnsureVcRuntimeTest, RunsThePackageOnlyWhenTheRuntimeIsMissing) {
  const std::vector<RuntimeRow> rows = {
      {"registered: package not started", true, AV_SAMPLE_PAYLOAD_DIR, Planted::kNothing,
       L"private", Depth::kOne, FailureReason::kNone, 0, kMarker, nullptr},
      {"missing: the package registers it", false, AV_SAMPLE_PAYLOAD_DIR, Planted::kNothing,
       L"private", Depth::kOne, FailureReason::kNone, 0, kPackageProductName, L"vcredist"},
      {"missing: a C:\\temp with a hard link is left alone", false, AV_SAMPLE_PAYLOAD_DIR,
       Planted::kDriveRootFolder, L"private", Depth::kOne, FailureReason::kNone, 0,
       kPackageProductName, L"vcredist"},
      {"missing: the folder's name is taken", false, AV_SAMPLE_PAYLOAD_DIR, Planted::kTakenName,
       L"private", Depth::kOne, FailureReason::kNone, 0, kPackageProductName, L"vcredist-1"},
      {"missing: a blank in the private folder's path", false, AV_SAMPLE_PAYLOAD_DIR,
       Planted::kNothing, L"private folder", Depth::kOne, FailureReason::kNone, 0,
       kPackageProductName, L"vcredist"},
      {"missing: the private folder's path beyond MAX_PATH, handed over in 8.3 form", false,
       AV_SAMPLE_PAYLOAD_DIR, Planted::kNothing, L"private", Depth::kLongNames,
       FailureReason::kNone, 0, kPackageProductName, L"vcredist"},
      {"missing: the package registers nothing", false, AV_NORUNTIME_PAYLOAD_DIR,
       Planted::kNothing, L"private", Depth::kOne, FailureReason::kRuntimeMissing, 0, nullptr,
       L"vcredist"},
      {"missing: every name of the unpack folder is taken", false, AV_SAMPLE_PAYLOAD_DIR,
       Planted::kAllNamesTaken, L"private", Depth::kOne, FailureReason::kSystemError,
       ERROR_ALREADY_EXISTS, nullptr, L"vcredist-9"},
      {"missing: the unpack folder too long even in 8.3 form", false, AV_SAMPLE_PAYLOAD_DIR,
       Planted::kNothing, L"private", Depth::kShortNames, FailureReason::kSystemError,
       ERROR_FILENAME_EXCED_RANGE, nullptr, L"vcredist"},
  };
  for (const RuntimeRow& row : rows) {
    SCOPED_TRACE(row.name);
    Clean();
    // A blank in the package's folder, as under "Program Files".
    avtest::ScratchFolder folder(L"runtime package");
    const std::wstring package = folder.File(L"vcredist_x86.exe");
    ASSERT_TRUE(::CopyFileW(InFolder(row.payloads, L"vcredist_x86.exe").c_str(), package.c_str(), FALSE));
    avtest::ScratchFolder parent(row.private_parent_name);
    std::wstring parent_path = parent.Path();
    if (row.depth == Depth::kLongNames) parent_path = MakeDeepFolder(parent_path, 230, 40);
    if (row.depth == Depth::kShortNames) parent_path = MakeDeepFolder(parent_path, 250, 8);
    ASSERT_FALSE(parent_path.empty());
    PayloadFolder private_folder;
    ASSERT_EQ(private_folder.Create(parent_path + L"\\"), 0u);
    if (row.key_before) {
      ASSERT_TRUE(WriteProductKey());
    }
    const std::wstring system_ini = WindowsFile(L"system.ini");
    const std::string system_ini_before = avtest::ReadFileBytes(system_ini);
    if (row.planted == Planted::kDriveRootFolder) {
      ASSERT_TRUE(::CreateDirectoryW(DriveRootFolder().c_str(), nullptr));
      ASSERT_TRUE(::CreateHardLinkW(PlantedLink().c_str(), system_ini.c_str(), nullptr));
    }
    if (row.planted == Planted::kTakenName) {
      ASSERT_TRUE(::CreateDirectoryW((private_folder.Path() + L"vcredist").c_str(), nullptr));
    }
    if (row.planted == Planted::kAllNamesTaken) {
      for (int taken = 0; taken < 10; ++taken) {
        const std::wstring name = taken == 0 ? L"vcredist" : L"vcredist-" + std::to_wstring(taken);
        ASSERT_TRUE(::CreateDirectoryW((private_folder.Path() + name).c_str(), nullptr));
      }
    }

    bool restart_required = true;
    const InstallFailure failure = EnsureVcRuntime(package, private_folder.Path(), &restart_required);

    EXPECT_EQ(failure.reason, row.expected);
    EXPECT_FALSE(restart_required) << "the package ended with 0";
    EXPECT_EQ(failure.dwError, row.expected_error);
    EXPECT_FALSE(PathExists(package)) << "the package was not deleted";
    if (row.product_name_after == nullptr) {
      EXPECT_FALSE(ProductKeyExists());
    } else {
      EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, VC_RUNTIME_PRODUCT_KEY, L"ProductName"),
                row.product_name_after);
    }
    const std::wstring recorded = RecordedUnpackFolder();
    if (row.expected == FailureReason::kRuntimeMissing) {
      EXPECT_EQ(failure.strFile, L"vcredist_x86.exe");
    }
    if (row.expected == FailureReason::kSystemError) {
      // Not started; the failure names the folder that could not be made.
      EXPECT_TRUE(recorded.empty()) << testing::PrintToString(recorded);
      EXPECT_EQ(failure.strFile, private_folder.Path() + row.unpack_folder_name);
      if (row.planted != Planted::kAllNamesTaken) {
        EXPECT_FALSE(PathExists(private_folder.Path() + row.unpack_folder_name))
            << "the unpack folder was not removed";
      }
    } else if (row.unpack_folder_name == nullptr) {
      EXPECT_TRUE(recorded.empty()) << testing::PrintToString(recorded);
    } else {
      // Inside the private folder: its full path, or where that has a blank
      // or is too long for the package, its 8.3 form (when the system gives
      // one; where not, a path with a blank in quotes).
      const std::wstring full = private_folder.Path() + row.unpack_folder_name;
      const std::wstring short_form = ShortPath(private_folder.Path()) + row.unpack_folder_name;
      const bool needs_short = full.find(L' ') != std::wstring::npos ||
                               full.size() > VC_RUNTIME_UNPACK_FOLDER_MAX_LENGTH;
      const bool as_full = ::lstrcmpiW(recorded.c_str(), full.c_str()) == 0 &&
                           full.size() <= VC_RUNTIME_UNPACK_FOLDER_MAX_LENGTH;
      const bool as_short = needs_short && ::lstrcmpiW(recorded.c_str(), short_form.c_str()) == 0 &&
                            recorded.size() <= VC_RUNTIME_UNPACK_FOLDER_MAX_LENGTH;
      EXPECT_TRUE(as_full || as_short) << testing::PrintToString(recorded);
      EXPECT_FALSE(PathExists(private_folder.Path() + row.unpack_folder_name))
          << "the unpack folder was not removed";
    }
    EXPECT_EQ(avtest::ReadFileBytes(system_ini), system_ini_before);
    if (row.planted == Planted::kDriveRootFolder) {
      EXPECT_EQ(avtest::ReadFileBytes(PlantedLink()), system_ini_before);
    } else {
      EXPECT_FALSE(PathExists(DriveRootFolder())) << "a folder was made at the drive's root";
    }
  }
}

// The package's own exit code once the runtime is registered: 3010 and 1641
// say that Windows must restart to complete it; any other code does not, and
// a package that is not run says nothing.
TEST_F(EnsureVcRuntimeTest, ThePackagesExitCodeSaysWhetherWindowsMustRestart) {
  const struct {
    const char* name;
    bool key_before;
    std::wstring package_folder;
    bool restart_required;
  } rows[] = {
      {"exit code 0", false, AV_SAMPLE_PAYLOAD_DIR, false},
      {"exit code 3010", false, std::wstring(AV_RUNTIME_EXIT_DIR) + L"/3010", true},
      {"exit code 1641", false, std::wstring(AV_RUNTIME_EXIT_DIR) + L"/1641", true},
      {"exit code 5", false, std::wstring(AV_RUNTIME_EXIT_DIR) + L"/5", false},
      {"registered already: the package does not run", true, std::wstring(AV_RUNTIME_EXIT_DIR) + L"/3010",
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Clean();
    avtest::ScratchFolder folder(L"runtime package");
    const std::wstring package = folder.File(L"vcredist_x86.exe");
    ASSERT_TRUE(::CopyFileW(InFolder(row.package_folder.c_str(), L"vcredist_x86.exe").c_str(), package.c_str(),
                            FALSE));
    avtest::ScratchFolder parent(L"private");
    PayloadFolder private_folder;
    ASSERT_EQ(private_folder.Create(parent.Path() + L"\\"), 0u);
    if (row.key_before) {
      ASSERT_TRUE(WriteProductKey());
    }
    bool restart_required = !row.restart_required;
    const InstallFailure failure = EnsureVcRuntime(package, private_folder.Path(), &restart_required);
    EXPECT_FALSE(failure.Failed()) << static_cast<int>(failure.reason);
    EXPECT_EQ(restart_required, row.restart_required);
    EXPECT_TRUE(ProductKeyExists());
  }
}

}  // namespace
