#include "engine/payload_extraction.h"
#include "engine/target_replacement.h"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <thread>
#include <vector>

#include "engine/install_file_table.h"
#include "engine/test_payloads.h"
#include "platform/file_security.h"
#include "platform/private_folder.h"
#include "platform/scoped_handle.h"
#include "tests/support/test_paths.h"

namespace {

TEST(ExtractCheckedPayload, ReplacesALongerFileCompletely) {
  avtest::ScratchFolder scratch(L"extract");
  const std::wstring target = scratch.File(L"payload.bin");
  ASSERT_TRUE(avtest::WriteFileBytes(target, std::string(4096, 'x')));
  EXPECT_FALSE(ExtractCheckedPayload(::GetModuleHandleW(nullptr), TEST_PAYLOAD_ID, L"payload.bin", target).Failed());
  EXPECT_EQ(avtest::ReadFileBytes(target), "short payload");
}

TEST(ExtractCheckedPayload, FailuresWriteNothing) {
  avtest::ScratchFolder scratch(L"extractfail");
  const HMODULE self = ::GetModuleHandleW(nullptr);
  EXPECT_TRUE(ExtractCheckedPayload(nullptr, TEST_PAYLOAD_ID, L"a.bin", scratch.File(L"a.bin")).Failed());
  EXPECT_TRUE(ExtractCheckedPayload(self, 901, L"b.bin", scratch.File(L"b.bin")).Failed());
  EXPECT_FALSE(PathExists(scratch.File(L"b.bin")));
  EXPECT_TRUE(
      ExtractCheckedPayload(self, TEST_PAYLOAD_ID, L"folder.bin", scratch.File(L"no\\such\\folder.bin")).Failed());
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

// A target is at every moment the earlier file or the whole new one; a
// failed replacement leaves it as it was and nothing beside it.
TEST(ReplaceTargetFile, ReplacesWholeOrLeavesTheTargetAlone) {
  avtest::ScratchFolder scratch(L"replace");
  const std::wstring source = scratch.File(L"payload.dll");
  ASSERT_TRUE(avtest::WriteFileBytes(source, "new payload"));
  // kHeld: held open without sharing; kReadForAMoment: open in a reader
  // (sharing reading and deletion, as the system's loader opens a library)
  // that closes it after a moment; kReadAllAlong: such a reader that keeps it
  // open past the replacement's retries.
  enum class Before { kAbsent, kPlain, kReadOnly, kHeld, kReadForAMoment, kReadAllAlong };
  const struct {
    const char* name;
    Before before;
    const wchar_t* source;
    DWORD error;
  } rows[] = {
      {"no earlier file", Before::kAbsent, L"payload.dll", ERROR_SUCCESS},
      {"earlier file", Before::kPlain, L"payload.dll", ERROR_SUCCESS},
      {"read-only earlier file", Before::kReadOnly, L"payload.dll", ERROR_SUCCESS},
      {"earlier file held open", Before::kHeld, L"payload.dll", ERROR_SHARING_VIOLATION},
      {"earlier file open in a reader for a moment", Before::kReadForAMoment, L"payload.dll",
       ERROR_SUCCESS},
      {"earlier file open in a reader all along", Before::kReadAllAlong, L"payload.dll",
       ERROR_ACCESS_DENIED},
      {"payload missing", Before::kPlain, L"missing.dll", ERROR_FILE_NOT_FOUND},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::wstring target = scratch.File(L"target" + std::to_wstring(++n) + L".dll");
    if (row.before != Before::kAbsent) {
      ASSERT_TRUE(avtest::WriteFileBytes(target, "earlier file"));
    }
    if (row.before == Before::kReadOnly) {
      ASSERT_TRUE(::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    av::ScopedFileHandle holder;
    if (row.before == Before::kHeld || row.before == Before::kReadForAMoment ||
        row.before == Before::kReadAllAlong) {
      const DWORD sharing = row.before == Before::kHeld ? 0 : FILE_SHARE_READ | FILE_SHARE_DELETE;
      holder.Reset(::CreateFileW(target.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
      ASSERT_TRUE(holder);
    }
    // The reader closes the file a tenth of the retries' time after the
    // replacement began.
    std::thread reader;
    if (row.before == Before::kReadForAMoment) {
      reader = std::thread([&holder] {
        ::Sleep(RENAME_ATTEMPTS * RENAME_RETRY_PAUSE_MS / 10);
        holder.Reset();
      });
    }
    EXPECT_EQ(ReplaceTargetFile(scratch.File(row.source), target), row.error);
    if (reader.joinable()) reader.join();
    holder.Reset();
    EXPECT_EQ(avtest::ReadFileBytes(target),
              row.error == ERROR_SUCCESS ? "new payload" : "earlier file");
    EXPECT_FALSE(PathExists(ReplacementPath(target)));
  }
  EXPECT_EQ(ReplaceTargetFile(L"payload.dll", scratch.File(L"x.dll")),
            static_cast<DWORD>(ERROR_BAD_PATHNAME));
}

// The access list of `path` as text, or empty when it cannot be read.
std::wstring AccessListText(const std::wstring& path) {
  const av::ScopedFileHandle file(::CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  std::vector<BYTE> descriptor;
  if (!file || av::ReadSecurity(file.Get(), DACL_SECURITY_INFORMATION, &descriptor) != ERROR_SUCCESS) return L"";
  wchar_t* text = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1,
                                                              DACL_SECURITY_INFORMATION, &text, nullptr)) {
    return L"";
  }
  const std::wstring result = text;
  ::LocalFree(text);
  return result;
}

// Creates the folder `path`, or the file `path` holding `bytes`, with the
// access list `sddl`.
bool CreateWithAccess(const std::wstring& path, const wchar_t* sddl, const char* bytes = nullptr) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
    return false;
  }
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor, FALSE};
  bool created = false;
  if (bytes == nullptr) {
    created = ::CreateDirectoryW(path.c_str(), &attributes) != FALSE;
  } else {
    const av::ScopedFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_ALWAYS,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    created = file && ::WriteFile(file.Get(), bytes, static_cast<DWORD>(std::strlen(bytes)), &written, nullptr);
  }
  ::LocalFree(descriptor);
  return created;
}

// Windows gives a file whose access list is set empty and unprotected the
// inheritable entries of its folder, as it gives them to a file created
// there. Wine sets the empty list as it is (its lists follow the Unix file
// mode; no entry is ever inherited), so the call is replaced by one that
// does what Windows does the way Wine can: it gives the file the list a file
// created in the same folder gets. It refuses any other call, so that only
// the call that asks Windows for the folder's entries passes.
int g_inheritCalls = 0;
DWORD g_inheritError = ERROR_SUCCESS;  // what the system answers, for a failure after the move

DWORD WINAPI InheritAsWindowsDoes(HANDLE file, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PSID owner,
                                  PSID group, PACL dacl, PACL sacl) {
  ++g_inheritCalls;
  ACL_SIZE_INFORMATION size = {};
  if (type != SE_FILE_OBJECT || what != (DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION) ||
      owner != nullptr || group != nullptr || sacl != nullptr || dacl == nullptr ||
      !::GetAclInformation(dacl, &size, sizeof(size), AclSizeInformation) || size.AceCount != 0) {
    return ERROR_INVALID_PARAMETER;
  }
  if (g_inheritError != ERROR_SUCCESS) return g_inheritError;
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetFinalPathNameByHandleW(file, path, MAX_PATH, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= MAX_PATH) return ::GetLastError();
  std::wstring folder(path, length);
  folder = folder.substr(0, folder.rfind(L'\\'));
  std::vector<BYTE> inherited;
  {
    const av::ScopedFileHandle fresh(::CreateFileW((folder + L"\\inherit.tmp").c_str(), READ_CONTROL, 0, nullptr,
                                                   CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!fresh) return ::GetLastError();
    const DWORD error = av::ReadSecurity(fresh.Get(), DACL_SECURITY_INFORMATION, &inherited);
    if (error != ERROR_SUCCESS) return error;
  }
  return ::SetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, inherited.data()) ? ERROR_SUCCESS
                                                                                    : ::GetLastError();
}

class MovedCopyAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = av::GetFileSecuritySystem();
    g_inheritCalls = 0;
    g_inheritError = ERROR_SUCCESS;
  }
  void TearDown() override { av::GetFileSecuritySystem() = saved_; }

  av::FileSecuritySystem saved_;
};

// A private copy moved into place carries what the target's folder passes on
// (on Windows the folder's inheritable entries, marked inherited), never the
// private folder's administrators-only list; its bytes are written once (the
// private copy is gone). A replacement that stops before the move leaves the
// private copy where it was; one whose list cannot be set after the move
// leaves the earlier target and no copy. The system's own call, which Wine
// accepts without inheriting anything, puts the bytes in place too.
TEST_F(MovedCopyAccessTest, MovedCopyTakesTheTargetFoldersAccess) {
  avtest::ScratchFolder scratch(L"replacemove");
  const std::wstring private_folder = scratch.File(L"private");
  const std::wstring install_folder = scratch.File(L"install");
  ASSERT_TRUE(CreateWithAccess(private_folder, PRIVATE_FOLDER_SDDL));
  // Users may read and run what is installed.
  ASSERT_TRUE(CreateWithAccess(install_folder, L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)"));
  const std::wstring source = private_folder + L"\\payload.dll";
  const std::wstring target = install_folder + L"\\payload.dll";
  // What the private folder gives its files, set outright: Wine applies no
  // inherited entries to new files.
  constexpr wchar_t kPrivateFileAccess[] = L"D:(A;;FA;;;BA)(A;;FA;;;SY)";
  ASSERT_TRUE(avtest::WriteFileBytes(install_folder + L"\\fresh.txt", "made in the folder"));
  const std::wstring folder_gives = AccessListText(install_folder + L"\\fresh.txt");
  ASSERT_FALSE(folder_gives.empty());

  ASSERT_TRUE(CreateWithAccess(source, kPrivateFileAccess, "by the system's call"));
  EXPECT_EQ(ReplaceTargetFile(source, target, {}, SourceUse::kMoved), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(avtest::ReadFileBytes(target), "by the system's call");
  EXPECT_FALSE(PathExists(source));

  av::GetFileSecuritySystem().setSecurityInfo = InheritAsWindowsDoes;
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "over an earlier file" : "no earlier file");
    if (!earlier) ASSERT_TRUE(::DeleteFileW(target.c_str()));
    ASSERT_TRUE(CreateWithAccess(source, kPrivateFileAccess, "new payload"));
    ASSERT_NE(AccessListText(source), folder_gives);
    EXPECT_EQ(ReplaceTargetFile(source, target, {}, SourceUse::kMoved), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(avtest::ReadFileBytes(target), "new payload");
    EXPECT_EQ(AccessListText(target), folder_gives);
    EXPECT_FALSE(PathExists(source));
    EXPECT_FALSE(PathExists(ReplacementPath(target)));
  }
  EXPECT_EQ(g_inheritCalls, 2);

  ASSERT_TRUE(CreateWithAccess(source, kPrivateFileAccess, "newer payload"));
  {
    const av::ScopedFileHandle holder(::CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder);
    EXPECT_EQ(ReplaceTargetFile(source, target, {}, SourceUse::kMoved),
              static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  EXPECT_EQ(avtest::ReadFileBytes(source), "newer payload");
  EXPECT_EQ(avtest::ReadFileBytes(target), "new payload");
  EXPECT_FALSE(PathExists(ReplacementPath(target)));

  g_inheritError = ERROR_ACCESS_DENIED;
  EXPECT_EQ(ReplaceTargetFile(source, target, {}, SourceUse::kMoved), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(avtest::ReadFileBytes(target), "new payload");
  EXPECT_FALSE(PathExists(ReplacementPath(target)));
}

// The action letters, read once for the pipeline and its follow-up steps.
TEST(InstallFileTable, ActionLettersDecode) {
  const struct {
    const wchar_t* action;
    bool handled;
    InstallRule rule;
    bool registers;
  } rows[] = {
      {L"Uax", true, InstallRule::kAlways, false},
      {L"Uv+", true, InstallRule::kNewerVersion, true},
      {L"Udx", true, InstallRule::kNewerTime, false},
      {L"Ub?", true, InstallRule::kNewerVersionAndTime, false},
      {L"Uox", true, InstallRule::kOsCondition, false},
      {L"Uzx", true, InstallRule::kAlways, false},
      {L"xv+", false, InstallRule::kNewerVersion, true},
      {L"U", true, InstallRule::kAlways, false},
      {L"", false, InstallRule::kAlways, false},
  };
  for (const auto& row : rows) {
    const InstallAction decoded = DecodeAction(row.action);
    EXPECT_EQ(decoded.bHandled, row.handled) << testing::PrintToString(std::wstring(row.action));
    EXPECT_EQ(decoded.rule, row.rule) << testing::PrintToString(std::wstring(row.action));
    EXPECT_EQ(decoded.bRegistersServer, row.registers) << testing::PrintToString(std::wstring(row.action));
  }
}

TEST(InstallFileTable, RowsMatchTheEmbeddedPayloadList) {
  const InstallFileTable& table = GetInstallFileTable();
  ASSERT_EQ(table.size(), 15u);
  EXPECT_EQ(std::wstring(table[11].pszFileName), L"gdiplus.dll");
  EXPECT_EQ(std::wstring(table[11].pszCondition), L"Windows 2000");
  for (const InstallFileEntry& row : table) {
    EXPECT_EQ(std::wstring(row.pszSubPath), L"QUORBAND\\ARVENTIUM\\9.2");
    EXPECT_TRUE(DecodeAction(row.pszAction).bHandled) << row.pszFileName;
  }
}

}  // namespace
