#include "engine/component_registration.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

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

// ---------------------------------------------------------------------------
// EnsureVcRuntime

enum class ScratchBefore { kAbsent, kEmpty, kHoldsFile };

struct RuntimeRow {
  const char* name;
  bool key_before;        // product key present, with a marker the package would overwrite
  const wchar_t* payloads;  // folder holding the vcredist_x86.exe to use
  ScratchBefore scratch_before;
  int expected;
  const wchar_t* product_name_after;  // nullptr: the key is missing afterwards
  bool scratch_after;     // C:\temp exists afterwards
};

class EnsureVcRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override { Clean(); }
  void TearDown() override { Clean(); }

  static std::wstring ScratchFile() { return std::wstring(SCRATCH_DIRECTORY) + L"\\kept.txt"; }

  static void Clean() {
    ::RegDeleteKeyExW(HKEY_CLASSES_ROOT, VC_RUNTIME_PRODUCT_KEY, KEY_WOW64_64KEY, 0);
    // Wine keeps HKEY_CLASSES_ROOT under HKLM\Software\Classes.
    ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kClassesKey) + VC_RUNTIME_PRODUCT_KEY).c_str(),
                      KEY_WOW64_64KEY, 0);
    ::DeleteFileW(ScratchFile().c_str());
    ::RemoveDirectoryW(SCRATCH_DIRECTORY);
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
};

TEST_F(EnsureVcRuntimeTest, RunsThePackageOnlyWhenTheRuntimeIsMissing) {
  const std::vector<RuntimeRow> rows = {
      {"registered: package not started", true, AV_SAMPLE_PAYLOAD_DIR, ScratchBefore::kEmpty, 1,
       kMarker, true},
      {"missing: the package registers it", false, AV_SAMPLE_PAYLOAD_DIR, ScratchBefore::kAbsent, 1,
       kPackageProductName, false},
      {"missing: an empty C:\\temp is removed", false, AV_SAMPLE_PAYLOAD_DIR, ScratchBefore::kEmpty,
       1, kPackageProductName, false},
      {"missing: a C:\\temp holding a file stays", false, AV_SAMPLE_PAYLOAD_DIR,
       ScratchBefore::kHoldsFile, 1, kPackageProductName, true},
      {"missing: the package registers nothing", false, AV_NORUNTIME_PAYLOAD_DIR,
       ScratchBefore::kAbsent, 5, nullptr, false},
  };
  for (const RuntimeRow& row : rows) {
    SCOPED_TRACE(row.name);
    Clean();
    // A blank in the package's folder, as under "Program Files".
    avtest::ScratchFolder folder(L"runtime package");
    const std::wstring package = folder.File(L"vcredist_x86.exe");
    ASSERT_TRUE(::CopyFileW(InFolder(row.payloads, L"vcredist_x86.exe").c_str(), package.c_str(), FALSE));
    if (row.key_before) {
      ASSERT_TRUE(WriteProductKey());
    }
    if (row.scratch_before != ScratchBefore::kAbsent) {
      ASSERT_TRUE(::CreateDirectoryW(SCRATCH_DIRECTORY, nullptr));
    }
    if (row.scratch_before == ScratchBefore::kHoldsFile) {
      ASSERT_TRUE(avtest::WriteFileBytes(ScratchFile(), "kept"));
    }

    EXPECT_EQ(EnsureVcRuntime(package), row.expected);

    EXPECT_FALSE(PathExists(package)) << "the package was not deleted";
    if (row.product_name_after == nullptr) {
      EXPECT_FALSE(ProductKeyExists());
    } else {
      EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, VC_RUNTIME_PRODUCT_KEY, L"ProductName"),
                row.product_name_after);
    }
    EXPECT_EQ(PathExists(SCRATCH_DIRECTORY), row.scratch_after);
    if (row.scratch_before == ScratchBefore::kHoldsFile) {
      EXPECT_TRUE(PathExists(ScratchFile()));
    }
  }
}

}  // namespace
