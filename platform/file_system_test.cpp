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

TEST(GetTempFolder, StableWithOneTrailingBackslash) {
  const std::wstring first = GetTempFolder();
  ASSERT_GE(first.size(), 3u);
  EXPECT_EQ(first.back(), L'\\');
  EXPECT_NE(first[first.size() - 2], L'\\');
  EXPECT_EQ(GetTempFolder(), first);
  EXPECT_TRUE(PathExists(first));
}

}  // namespace
