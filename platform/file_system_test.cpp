#include "platform/file_system.h"

#include <gtest/gtest.h>

#include "tests/support/test_paths.h"

namespace {

std::wstring WindowsFolder() {
  wchar_t buffer[MAX_PATH];
  ::GetWindowsDirectoryW(buffer, MAX_PATH);
  return buffer;
}

TEST(PathExists, Cases) {
  const std::wstring windows = WindowsFolder();
  avtest::ScratchFolder scratch(L"exists");
  const std::wstring file = scratch.File(L"present.txt");
  ASSERT_TRUE(avtest::WriteFileBytes(file, "x"));
  struct Case {
    const wchar_t* label;
    std::wstring path;
    bool expected;
  };
  const Case cases[] = {
      {L"empty", L"", false},
      {L"one trailing backslash", windows + L"\\", true},
      {L"two trailing backslashes keep one", windows + L"\\\\", true},
      {L"file:// lower case", L"file://" + windows, true},
      {L"FiLe:// mixed case", L"FiLe://" + windows, true},
      {L"third slash stays part of the path", L"file:///" + windows, false},
      {L"an existing file", file, true},
      {L"a missing file", scratch.File(L"absent.txt"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathExists(c.path), c.expected) << c.label;
  }
  EXPECT_FALSE(PathExists(static_cast<const wchar_t*>(nullptr)));
}

TEST(CreateDirectoryTree, CreatesThreeLevelsAndAcceptsExisting) {
  avtest::ScratchFolder scratch(L"tree");
  const std::wstring deepest = scratch.Path() + L"\\a\\b\\c";
  EXPECT_TRUE(CreateDirectoryTree(deepest));
  EXPECT_TRUE(PathExists(deepest));
  EXPECT_TRUE(CreateDirectoryTree(deepest));
  ::RemoveDirectoryW(deepest.c_str());
  ::RemoveDirectoryW((scratch.Path() + L"\\a\\b").c_str());
  ::RemoveDirectoryW((scratch.Path() + L"\\a").c_str());
}

// The temporary folder is what TMP names; each row sets it for the process.
TEST(ReadTempFolder, NamesTheFolderEvenWhenItIsTooLong) {
  const std::wstring long_folder = L"C:\\avtest-long\\" + std::wstring(250, L'l');
  const struct {
    const char* label;
    std::wstring tmp;
    DWORD error;
    std::wstring folder;
  } cases[] = {
      {"a plain folder", L"C:\\avtest-temp", ERROR_SUCCESS, L"C:\\avtest-temp\\"},
      {"240 characters", std::wstring(L"C:\\") + std::wstring(236, L't') + L"\\", ERROR_SUCCESS,
       std::wstring(L"C:\\") + std::wstring(236, L't') + L"\\"},
      {"longer than MAX_PATH", long_folder, ERROR_FILENAME_EXCED_RANGE, long_folder + L"\\"},
  };
  wchar_t saved[32768];
  const DWORD saved_length = ::GetEnvironmentVariableW(L"TMP", saved, 32768);
  for (const auto& c : cases) {
    ::SetEnvironmentVariableW(L"TMP", c.tmp.c_str());
    std::wstring folder;
    EXPECT_EQ(ReadTempFolder(&folder), c.error) << c.label;
    EXPECT_EQ(folder, c.folder) << c.label;
  }
  ::SetEnvironmentVariableW(L"TMP", saved_length > 0 ? saved : nullptr);
}

TEST(GetTempFolder, StableWithOneTrailingBackslash) {
  const std::wstring first = GetTempFolder();
  ASSERT_GE(first.size(), 3u);
  EXPECT_EQ(first.back(), L'\\');
  EXPECT_NE(first[first.size() - 2], L'\\');
  EXPECT_EQ(GetTempFolder(), first);
  EXPECT_TRUE(PathExists(first));
}

}  // namespace
