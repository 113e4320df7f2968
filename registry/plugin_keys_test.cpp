/*
 * Tests the plug-in key writers against the real HKEY_LOCAL_MACHINE registry, so they need write
 * access there. The fixture deletes both plug-in keys before and after each test. It removes the
 * parent key only when that key was absent at SetUp. The checks cover a first installation (twelve
 * entries with final paths), a reinstallation that restores table texts but keeps a number and a
 * foreign value, and WritePluginPaths on its own creating nothing.
 */
#include "registry/plugin_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system_folders.h"
#include "registry/test_registry_support.h"

namespace {

constexpr wchar_t kPluginsKey[] = L"SOFTWARE\\MozillaPlugins";

std::wstring Sub(const wchar_t* plugin_key, const wchar_t* sub_key) {
  return std::wstring(plugin_key) + sub_key;
}

// The tests write the fixed HKEY_LOCAL_MACHINE plug-in keys; they remove both
// before and after each test, and MozillaPlugins itself when they made it.
class PluginKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Recorded before Clean, so that TearDown knows whether the test run created the parent key.
    had_plugins_key_ = avtest::KeyExists(HKEY_LOCAL_MACHINE, kPluginsKey);
    Clean();
  }
  void TearDown() override {
    Clean();
    // RegDeleteKeyW removes only a key without subkeys, so the parent goes only when nothing else
    // lives below it.
    if (!had_plugins_key_) ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kPluginsKey);
  }
  static void Clean() {
    avtest::DeleteTree(HKEY_LOCAL_MACHINE, ENGINE_PLUGIN_KEY);
    avtest::DeleteTree(HKEY_LOCAL_MACHINE, LAUNCHER_PLUGIN_KEY);
  }
  bool had_plugins_key_ = false;
};

TEST_F(PluginKeysTest, FirstInstallationWritesTheTwelveEntriesWithFinalPaths) {
  WritePluginKeys();
  // Before WritePluginPaths runs, Path still carries the placeholder in front of the file name.
  EXPECT_EQ(avtest::ReadRaw(HKEY_LOCAL_MACHINE, ENGINE_PLUGIN_KEY, L"Path").Text(),
            L"[INSTALLDIR]npArventiumPlugin92.dll");
  const std::wstring program_files = GetProgramFilesFolder(nullptr);
  ASSERT_FALSE(program_files.empty());
  WritePluginPaths(program_files);

  // Written out literally instead of taken from INSTALL_SUB_PATH, so the test also fixes that
  // constant's value.
  const std::wstring folder = program_files + L"\\QUORBAND\\ARVENTIUM\\9.2\\";
  const wchar_t* engine_mime = L"\\MimeTypes\\application/Arventium9.2-PlugIn";
  const wchar_t* launcher_mime = L"\\MimeTypes\\application/AvLauncher9.2-PlugIn";
  // Ten rows: the twelve table entries minus the two valueless SUFFIXES rows, which are checked
  // below.
  const struct {
    std::wstring key;
    const wchar_t* name;
    std::wstring text;
  } entries[] = {
      {ENGINE_PLUGIN_KEY, L"Description", L"npArventiumPlugin92.DLL"},
      {ENGINE_PLUGIN_KEY, L"Path", folder + L"npArventiumPlugin92.dll"},
      {ENGINE_PLUGIN_KEY, L"ProductName", L"ARVENTIUM"},
      {Sub(ENGINE_PLUGIN_KEY, engine_mime), L"Description", L"npArventiumPlugin92.DLL"},
      {Sub(ENGINE_PLUGIN_KEY, engine_mime), L"Suffixes", L"*"},
      {LAUNCHER_PLUGIN_KEY, L"Description", L"npAVLauncherPlugin92.DLL"},
      {LAUNCHER_PLUGIN_KEY, L"Path", folder + L"npAVLauncherPlugin92.dll"},
      {LAUNCHER_PLUGIN_KEY, L"ProductName", L"ArventiumLauncher Plugin"},
      {Sub(LAUNCHER_PLUGIN_KEY, launcher_mime), L"Description", L"npAVLauncherPlugin92.DLL"},
      {Sub(LAUNCHER_PLUGIN_KEY, launcher_mime), L"Suffixes", L"*"},
  };
  for (const auto& entry : entries) {
    const avtest::RawValue raw = avtest::ReadRaw(HKEY_LOCAL_MACHINE, entry.key, entry.name);
    EXPECT_EQ(raw.type, static_cast<DWORD>(REG_SZ)) << entry.key << L" " << entry.name;
    EXPECT_EQ(raw.Text(), entry.text) << entry.key << L" " << entry.name;
  }
  const std::vector<std::wstring> plugin_values = {L"Description", L"Path", L"ProductName"};
  for (const wchar_t* plugin : {ENGINE_PLUGIN_KEY, LAUNCHER_PLUGIN_KEY}) {
    // ReadContents sorts the names, so this sorted list proves each plug-in key holds exactly
    // these three values and no others.
    EXPECT_EQ(avtest::ReadContents(HKEY_LOCAL_MACHINE, plugin).values, plugin_values) << plugin;
    const std::wstring suffixes = Sub(plugin, L"\\MimeTypes\\SUFFIXES");
    EXPECT_TRUE(avtest::KeyExists(HKEY_LOCAL_MACHINE, suffixes)) << suffixes;
    // The SUFFIXES key must exist and must hold no value at all.
    EXPECT_TRUE(avtest::ReadContents(HKEY_LOCAL_MACHINE, suffixes).values.empty()) << suffixes;
  }
}

TEST_F(PluginKeysTest, ReinstallationKeepsANumberAndForeignValues) {
  WritePluginKeys();
  const DWORD number = 7;
  // The prior state has a Description stored as a number, a value outside the table, and a changed
  // ProductName.
  ASSERT_TRUE(avtest::WriteRaw(HKEY_LOCAL_MACHINE, ENGINE_PLUGIN_KEY, L"Description", REG_DWORD,
                               &number, sizeof(number)));
  ASSERT_TRUE(avtest::WriteRawText(HKEY_LOCAL_MACHINE, ENGINE_PLUGIN_KEY, L"Version", L"mine"));
  ASSERT_TRUE(avtest::WriteRawText(HKEY_LOCAL_MACHINE, ENGINE_PLUGIN_KEY, L"ProductName", L"old"));

  WritePluginKeys();
  WritePluginPaths(L"D:\\Apps");

  const avtest::RawValue description =
      avtest::ReadRaw(HKEY_LOCAL_MACHINE, ENGINE_PLUGIN_KEY, L"Description");
  // The REG_DWORD keeps its type and its bytes 7,0,0,0, because writing a string leaves a
  // non-string value alone.
  EXPECT_EQ(description.type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(description.bytes, avtest::Bytes({7, 0, 0, 0}));
  EXPECT_EQ(avtest::ReadRaw(HKEY_LOCAL_MACHINE, ENGINE_PLUGIN_KEY, L"Version").Text(), L"mine");
  EXPECT_EQ(avtest::ReadRaw(HKEY_LOCAL_MACHINE, ENGINE_PLUGIN_KEY, L"ProductName").Text(),
            L"ARVENTIUM");
  // The Path comes from "D:\Apps", which shows that a reinstallation replaces the placeholder in
  // an existing key.
  EXPECT_EQ(avtest::ReadRaw(HKEY_LOCAL_MACHINE, ENGINE_PLUGIN_KEY, L"Path").Text(),
            L"D:\\Apps\\QUORBAND\\ARVENTIUM\\9.2\\npArventiumPlugin92.dll");
}

TEST_F(PluginKeysTest, PathsAloneCreateNoKey) {
  // Clean has just removed both keys, so Open fails and nothing may be created.
  WritePluginPaths(L"C:\\Program Files");
  EXPECT_FALSE(avtest::KeyExists(HKEY_LOCAL_MACHINE, ENGINE_PLUGIN_KEY));
  EXPECT_FALSE(avtest::KeyExists(HKEY_LOCAL_MACHINE, LAUNCHER_PLUGIN_KEY));
}

}  // namespace
