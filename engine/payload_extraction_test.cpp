#include "engine/payload_extraction.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include "engine/install_file_table.h"
#include "engine/payload_folder.h"
#include "tests/support/test_paths.h"

namespace {

constexpr UINT kTestPayload = 900;  // engine/testdata/short.bin

TEST(ExtractPayload, ReplacesALongerFileCompletely) {
  avtest::ScratchFolder scratch(L"extract");
  const std::wstring target = scratch.File(L"payload.bin");
  ASSERT_TRUE(avtest::WriteFileBytes(target, std::string(4096, 'x')));
  EXPECT_EQ(ExtractPayload(::GetModuleHandleW(nullptr), kTestPayload, target), 1);
  EXPECT_EQ(avtest::ReadFileBytes(target), "short payload");
}

TEST(ExtractPayload, FailuresWriteNothing) {
  avtest::ScratchFolder scratch(L"extractfail");
  const HMODULE self = ::GetModuleHandleW(nullptr);
  EXPECT_EQ(ExtractPayload(nullptr, kTestPayload, scratch.File(L"a.bin")), 0);
  EXPECT_EQ(ExtractPayload(self, 901, scratch.File(L"b.bin")), 0);
  EXPECT_FALSE(PathExists(scratch.File(L"b.bin")));
  EXPECT_EQ(ExtractPayload(self, kTestPayload, scratch.File(L"no\\such\\folder.bin")), 0);
}

TEST(DeleteTargetFile, ReadOnlyMissingAndHeld) {
  avtest::ScratchFolder scratch(L"delete");
  const std::wstring read_only = scratch.File(L"readonly.dll");
  ASSERT_TRUE(avtest::WriteFileBytes(read_only, "x"));
  ASSERT_TRUE(::SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(DeleteTargetFile(read_only), 1);
  EXPECT_FALSE(PathExists(read_only));

  EXPECT_EQ(DeleteTargetFile(scratch.File(L"never-there.dll")), 1);

  const std::wstring held = scratch.File(L"held.dll");
  HANDLE holder = ::CreateFileW(held.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_EQ(DeleteTargetFile(held), 0);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  ::CloseHandle(holder);
}

TEST(CopyPayloadFile, OverwritesAnExistingTarget) {
  avtest::ScratchFolder scratch(L"copy");
  ASSERT_TRUE(avtest::WriteFileBytes(scratch.File(L"new.txt"), "new"));
  ASSERT_TRUE(avtest::WriteFileBytes(scratch.File(L"old.txt"), "old and longer"));
  EXPECT_NE(CopyPayloadFile(scratch.File(L"new.txt"), scratch.File(L"old.txt")), 0);
  EXPECT_EQ(avtest::ReadFileBytes(scratch.File(L"old.txt")), "new");
  EXPECT_EQ(CopyPayloadFile(scratch.File(L"missing.txt"), scratch.File(L"x.txt")), 0);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// The folder's access list admits exactly Administrators and SYSTEM and
// inherits nothing. Wine does not keep a folder's access list, so the
// descriptor handed to CreateDirectoryW is what is checked.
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
  const std::wstring copy = path + GetInstallFileTable()[0].pszFileName;
  ASSERT_EQ(ExtractPayload(::GetModuleHandleW(nullptr), kTestPayload, copy), 1);
  PayloadFolder second;
  ASSERT_EQ(second.Create(GetTempFolder()), 0u);
  EXPECT_NE(second.Path(), path);
  DeleteExtractedPayloads(&folder);
  EXPECT_FALSE(PathExists(copy));
  EXPECT_FALSE(PathExists(path));
  EXPECT_TRUE(folder.Path().empty());
}

TEST(InstallFileTable, RowsMatchTheEmbeddedPayloadList) {
  const InstallFileTable& table = GetInstallFileTable();
  ASSERT_EQ(table.size(), 15u);
  EXPECT_EQ(std::wstring(table[11].pszFileName), L"gdiplus.dll");
  EXPECT_EQ(std::wstring(table[11].pszCondition), L"Windows 2000");
  for (const InstallFileEntry& row : table) {
    EXPECT_EQ(std::wstring(row.pszSubPath), L"QUORBAND\\ARVENTIUM\\9.2");
    EXPECT_EQ(row.pszAction[0], L'U') << row.pszFileName;
  }
}

}  // namespace
