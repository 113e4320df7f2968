#include "platform/system_folders.h"

#include <gtest/gtest.h>

#include "platform/file_system.h"

namespace {

TEST(GetProgramFilesFolder, ExistingFolderWithoutTrailingBackslash) {
  const std::wstring folder = GetProgramFilesFolder(nullptr);
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), L'\\');
  EXPECT_TRUE(PathExists(folder));
  EXPECT_EQ(GetInstallDirectory(nullptr), folder + L"\\QUORBAND\\ARVENTIUM\\9.2");
}

TEST(GetLocalLowFolder, LocalLowWithOneBackslashCreatedAndCached) {
  const std::wstring folder = GetLocalLowFolder();
  ASSERT_GE(folder.size(), 10u);
  EXPECT_EQ(folder.back(), L'\\');
  EXPECT_NE(folder[folder.size() - 2], L'\\');
  EXPECT_NE(folder.find(L"\\AppData\\LocalLow\\"), std::wstring::npos) << folder;
  EXPECT_TRUE(PathExists(folder));
  EXPECT_EQ(GetLocalLowFolder(), folder);
}

}  // namespace
