#include "platform/system_folders.h"

#include <gtest/gtest.h>

#include "platform/file_system.h"

namespace {

TEST(GetProgramFilesFolder, ExistingFolderWithoutTrailingBackslash) {
  const std::wstring folder = GetProgramFilesFolder(nullptr);
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), L'\\');
  EXPECT_TRUE(PathExists(folder));
  EXPECT_EQ(GetInstallDirectory(GetProgramFilesFolder(nullptr)), folder + L"\\QUORBAND\\ARVENTIUM\\9.2");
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

TEST(GetUserProfileFolder, ExistingProfileThatHoldsTheUsersFolders) {
  const std::wstring profile = GetUserProfileFolder();
  ASSERT_FALSE(profile.empty());
  EXPECT_NE(profile.back(), L'\\');
  EXPECT_TRUE(PathExists(profile));
  // In a prefix whose shell-folder entries are the defaults, LocalLow lies
  // inside the recorded profile.
  const std::wstring local_low = GetLocalLowFolder();
  EXPECT_EQ(0, _wcsnicmp(local_low.c_str(), (profile + L"\\").c_str(), profile.size() + 1));
}

}  // namespace
