#include "platform/private_folder.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include "platform/file_system.h"
#include "tests/support/test_paths.h"

namespace {

// The folder's access list admits exactly Administrators and SYSTEM and
// inherits nothing. Wine does not keep a folder's access list, so the
// descriptor the folder is created with is what is checked.
TEST(PayloadFolder, AccessListAdmitsOnlyAdministratorsAndSystem) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(PRIVATE_FOLDER_SDDL, SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  EXPECT_TRUE(control & SE_DACL_PROTECTED);
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  ASSERT_TRUE(present && dacl != nullptr);
  ASSERT_EQ(dacl->AceCount, 2);
  BYTE admins[SECURITY_MAX_SID_SIZE];
  BYTE system[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof(admins);
  ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size);
  size = sizeof(system);
  ::CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size);
  for (WORD i = 0; i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(::GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(ace->Mask, static_cast<DWORD>(FILE_ALL_ACCESS));
    PSID sid = &ace->SidStart;
    EXPECT_TRUE(::EqualSid(sid, admins) || ::EqualSid(sid, system)) << "ACE " << i;
  }
  ::LocalFree(descriptor);
}

TEST(PayloadFolder, NewFolderEachTimeRemovedWithItsCopies) {
  PayloadFolder folder;
  ASSERT_EQ(folder.Create(GetTempFolder()), 0u);
  const std::wstring path = folder.Path();
  ASSERT_EQ(path.back(), L'\\');
  ASSERT_EQ(path.rfind(GetTempFolder(), 0), 0u);
  const std::wstring copy = path + L"OpenSource License.txt";
  ASSERT_TRUE(avtest::WriteFileBytes(copy, "a payload's copy"));
  PayloadFolder second;
  ASSERT_EQ(second.Create(GetTempFolder()), 0u);
  EXPECT_NE(second.Path(), path);
  folder.Remove();
  EXPECT_FALSE(PathExists(copy));
  EXPECT_FALSE(PathExists(path));
  EXPECT_TRUE(folder.Path().empty());
}

// While a run holds its folder, no other program can rename it away or
// delete it to put another folder under its name.
TEST(PayloadFolder, HeldFolderCannotBeRenamedOrRemoved) {
  avtest::ScratchFolder parent(L"held");
  PayloadFolder folder;
  ASSERT_EQ(folder.Create(parent.Path() + L"\\"), 0u);
  std::wstring path = folder.Path();
  path.pop_back();
  EXPECT_FALSE(::MoveFileW(path.c_str(), parent.File(L"moved").c_str()));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(::RemoveDirectoryW(path.c_str()));
  EXPECT_TRUE(PathExists(path));
  EXPECT_FALSE(PathExists(parent.File(L"moved")));
  folder.Remove();
  EXPECT_FALSE(PathExists(path));
}

// Folders of runs that were ended are removed when the next one starts;
// the folder of a run that still holds it, and folders of other names, stay.
TEST(PayloadFolder, StaleFoldersRemovedHeldOnesKept) {
  avtest::ScratchFolder parent(L"stale");
  PayloadFolder running;
  ASSERT_EQ(running.Create(parent.Path() + L"\\"), 0u);
  const std::wstring stale = parent.File(L"AvSetup-0000DEAD-00000000-0000");
  ASSERT_TRUE(::CreateDirectoryW(stale.c_str(), nullptr));
  ASSERT_TRUE(avtest::WriteFileBytes(stale + L"\\Arventium.exe", "left by a killed run"));
  const std::wstring other = parent.File(L"NotOurs");
  ASSERT_TRUE(::CreateDirectoryW(other.c_str(), nullptr));

  PayloadFolder next;
  ASSERT_EQ(next.Create(parent.Path() + L"\\"), 0u);
  EXPECT_FALSE(PathExists(stale));
  EXPECT_TRUE(PathExists(running.Path()));
  EXPECT_TRUE(PathExists(other));
}

TEST(PayloadFolder, ParentMustBeALocalAbsoluteFolder) {
  const struct {
    const wchar_t* parent;
    DWORD error;
  } rows[] = {
      {L"", ERROR_BAD_PATHNAME},
      {L"relative\\", ERROR_BAD_PATHNAME},
      {L"\\\\server\\share\\", ERROR_BAD_PATHNAME},
      {L"C:\\no\\such\\folder\\", ERROR_PATH_NOT_FOUND},
  };
  for (const auto& row : rows) {
    PayloadFolder folder;
    EXPECT_EQ(folder.Create(row.parent), row.error) << testing::PrintToString(std::wstring(row.parent));
    EXPECT_TRUE(folder.Path().empty());
  }
}

}  // namespace
