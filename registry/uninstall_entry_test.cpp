/*
 * Tests the uninstall entry and the SharedDLLs counts against the real HKEY_LOCAL_MACHINE
 * registry. RecordProduct repeats the installer's order: raise the counts only while no uninstall
 * entry exists, then rewrite the entry. The fixture removes the entry and this product's three
 * count values before and after each test. ExpectTheValues checks each entry value's name, type
 * and exact bytes, and ExpectCounts checks each count as a one-byte little-endian DWORD.
 */
#include "registry/uninstall_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system_folders.h"
#include "registry/test_registry_support.h"
#include "tests/support/local_date.h"

namespace {

using avtest::Bytes;

// The same files that AddSharedDllReferences counts; the first must equal ENGINE_FILE_NAME for its
// count to be found.
const wchar_t* const kCountedFiles[] = {
    L"Arventium.exe",
    L"npArventiumPlugin92.dll",
    L"ArventiumAX92.dll",
};

// Each count is named by the file's full path, for example the install directory followed by
// "\Arventium.exe".
std::wstring CountName(const wchar_t* file) { return GetInstallDirectory(GetProgramFilesFolder(nullptr)) + L'\\' + file; }

using avtest::LocalDateText;

// Aggregate order follows UninstallTexts: display name, publisher, help link, telephone.
const UninstallTexts kTexts = {L"ARVENTIUM 9.2 Engine", L"QUORBAND Co,.Ltd",
                               L"https://www.quorband.example/support", L"+82-2-0000-0000"};

// What the product recording after a complete pipeline run does.
void RecordProduct() {
  // Because the check comes first, a second installation finds the entry and raises no count.
  if (IsUninstallEntryPresent() == 0) AddSharedDllReferences(GetInstallDirectory(GetProgramFilesFolder(nullptr)));
  WriteUninstallEntry(GetInstallDirectory(GetProgramFilesFolder(nullptr)), kTexts, 4242);
}

// The tests write the fixed HKEY_LOCAL_MACHINE paths of the product; they
// remove the entry and the three counts before and after each test.
class UninstallEntryTest : public ::testing::Test {
 protected:
  void SetUp() override { Clean(); }
  void TearDown() override { Clean(); }
  static void Clean() {
    avtest::DeleteTree(HKEY_LOCAL_MACHINE, UNINSTALL_KEY);
    HKEY key = nullptr;
    // Only this product's values are deleted; the SharedDLLs key itself is left in place.
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, SHARED_DLLS_KEY, 0, KEY_ALL_ACCESS, &key) == 0) {
      for (const wchar_t* file : kCountedFiles) ::RegDeleteValueW(key, CountName(file).c_str());
      ::RegCloseKey(key);
    }
  }

  // The eight texts, then what deployment tools read beside them.
  static void ExpectTheValues() {
    const std::wstring folder = GetInstallDirectory(GetProgramFilesFolder(nullptr));
    // Written today, or yesterday when midnight passed since.
    std::wstring install_date = LocalDateText(0);
    if (avtest::ReadRaw(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, L"InstallDate").Text() == LocalDateText(1)) {
      install_date = LocalDateText(1);
    }
    const struct {
      const wchar_t* name;
      std::wstring text;  // empty for a number
      DWORD number;
    } expected[] = {
        {L"DisplayIcon", folder + L"\\Arventium.exe", 0},
        {L"DisplayName", L"ARVENTIUM 9.2 Engine", 0},
        {L"DisplayVersion", L"9.2.0.131", 0},
        {L"EstimatedSize", L"", 4242},
        {L"HelpLink", L"https://www.quorband.example/support", 0},
        {L"HelpTelephone", L"+82-2-0000-0000", 0},
        {L"InstallDate", install_date, 0},
        {L"InstallLocation", folder, 0},
        {L"NoModify", L"", 1},
        {L"NoRepair", L"", 1},
        {L"Publisher", L"QUORBAND Co,.Ltd", 0},
        // Quoted: the path has blanks.
        {L"UninstallString", L'"' + folder + L"\\AVEngineUninstaller.exe\"", 0},
        {L"VersionMajor", L"", 9},
        {L"VersionMinor", L"", 2},
    };
    const avtest::KeyContents contents = avtest::ReadContents(HKEY_LOCAL_MACHINE, UNINSTALL_KEY);
    std::vector<std::wstring> names;
    for (const auto& value : expected) {
      names.push_back(value.name);
      const avtest::RawValue raw = avtest::ReadRaw(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, value.name);
      if (value.text.empty()) {
        EXPECT_EQ(raw.type, static_cast<DWORD>(REG_DWORD)) << value.name;
        // Only the low two bytes are compared; for example, 4242 is expected as 146, 16, 0, 0.
        EXPECT_EQ(raw.bytes, Bytes({static_cast<int>(value.number & 0xFF), static_cast<int>(value.number >> 8), 0, 0}))
            << value.name;
        continue;
      }
      EXPECT_EQ(raw.type, static_cast<DWORD>(REG_SZ)) << value.name;
      EXPECT_EQ(raw.Text(), value.text) << value.name;
      EXPECT_EQ(raw.bytes.size(), (value.text.size() + 1) * 2) << value.name;
    }
    // The expected names are already in sorted order, matching ReadContents, so equality rules out
    // any extra value.
    EXPECT_EQ(contents.values, names);
    // No subkey may remain, which covers the "Extra" key written by the first test.
    EXPECT_EQ(contents.sub_keys, 0u);
  }

  static void ExpectCounts(DWORD expected) {
    for (const wchar_t* file : kCountedFiles) {
      const avtest::RawValue raw =
          avtest::ReadRaw(HKEY_LOCAL_MACHINE, SHARED_DLLS_KEY, CountName(file).c_str());
      EXPECT_EQ(raw.type, static_cast<DWORD>(REG_DWORD)) << file;
      // The expected count goes into the lowest byte only, so this check holds for counts below
      // 256.
      EXPECT_EQ(raw.bytes, Bytes({static_cast<int>(expected), 0, 0, 0})) << file;
    }
  }
};

TEST_F(UninstallEntryTest, FirstInstallationCountsOnceAndReinstallationRewritesTheEntry) {
  // Clean has removed the entry, so RecordProduct takes the first-installation path.
  ASSERT_EQ(IsUninstallEntryPresent(), 0);
  RecordProduct();
  EXPECT_EQ(IsUninstallEntryPresent(), 1);
  ExpectTheValues();
  ExpectCounts(1);

  // Someone else's additions to the entry do not survive the next installation.
  const std::wstring extra_key = std::wstring(UNINSTALL_KEY) + L"\\Extra";
  // A foreign value and a foreign subkey, both of which the rewrite must remove.
  ASSERT_TRUE(avtest::WriteRawText(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, L"Comments", L"by hand"));
  ASSERT_TRUE(avtest::WriteRawText(HKEY_LOCAL_MACHINE, extra_key, L"x", L"y"));
  RecordProduct();
  ExpectTheValues();
  // The entry existed at the second call, so the counts stay at 1.
  ExpectCounts(1);
}

// Models an entry deleted by hand while the counts remain, so RecordProduct counts once more.
TEST_F(UninstallEntryTest, EntryRemovedByHandRaisesEveryNumericCount) {
  struct Case {
    const wchar_t* file;
    DWORD type;
    std::vector<BYTE> before;
    std::vector<BYTE> after;
  };
  const Case cases[] = {
      {L"Arventium.exe", REG_DWORD, Bytes({2, 0, 0, 0}), Bytes({3, 0, 0, 0})},
      {L"npArventiumPlugin92.dll", REG_DWORD_BIG_ENDIAN, Bytes({0, 0, 0, 2}), Bytes({0, 0, 0, 3})},
      {L"ArventiumAX92.dll", REG_SZ, Bytes({'2', 0, 0, 0}), Bytes({'2', 0, 0, 0})},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(avtest::WriteRaw(HKEY_LOCAL_MACHINE, SHARED_DLLS_KEY, CountName(c.file).c_str(),
                                 c.type, c.before.data(), static_cast<DWORD>(c.before.size())));
  }
  RecordProduct();
  for (const Case& c : cases) {
    const avtest::RawValue raw =
        avtest::ReadRaw(HKEY_LOCAL_MACHINE, SHARED_DLLS_KEY, CountName(c.file).c_str());
    // Each value keeps the type it had before.
    EXPECT_EQ(raw.type, c.type) << c.file;
    EXPECT_EQ(raw.bytes, c.after) << c.file;
  }
  // The entry is written in full in this case as well.
  ExpectTheValues();
}

}  // namespace
