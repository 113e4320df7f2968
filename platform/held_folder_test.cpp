#include "platform/held_folder.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <string>

#include "tests/support/test_paths.h"

// The links below C:\avtest-links are made by held_folder_test.sh before the
// test runs (see there); Windows programs under Wine cannot make them.
namespace {

constexpr wchar_t kRoot[] = L"C:\\avtest-links";

std::wstring Under(const wchar_t* relative) { return std::wstring(kRoot) + L"\\" + relative; }

std::wstring ShortForm(const std::wstring& path) {
  wchar_t buffer[MAX_PATH];
  const DWORD length = ::GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

TEST(HeldFolderLinks, PreparedByTheWrapper) {
  ASSERT_NE(::GetFileAttributesW(Under(L"plain\\file-link.txt").c_str()), INVALID_FILE_ATTRIBUTES)
      << "run through held_folder_test.sh, which makes the links";
}

TEST(OpenVerifiedFolder, OpensOnlyTheFolderThePathNames) {
  const std::wstring long_folder = Under(L"Long Folder Name");
  const std::wstring short_folder = ShortForm(long_folder);
  ASSERT_FALSE(short_folder.empty());
  ASSERT_NE(short_folder, long_folder) << "no 8.3 form to test with";
  struct Case {
    const wchar_t* label;
    std::wstring path;
    DWORD error;
    std::wstring final_path;  // when it opens
  };
  const Case cases[] = {
      {L"a plain folder", Under(L"plain"), ERROR_SUCCESS, Under(L"plain")},
      {L"with a trailing backslash", Under(L"plain\\"), ERROR_SUCCESS, Under(L"plain")},
      {L"in another letter case", L"c:\\AVTEST-LINKS\\Plain", ERROR_SUCCESS, Under(L"plain")},
      {L"through \"..\"", Under(L"real\\..\\plain"), ERROR_SUCCESS, Under(L"plain")},
      {L"an 8.3 form", short_folder, ERROR_SUCCESS, long_folder},
      {L"a drive's root", L"C:\\", ERROR_SUCCESS, L"C:\\"},
      {L"a folder link", Under(L"linked"), ERROR_REPARSE_ATTRIBUTE_CONFLICT, L""},
      {L"a folder below a folder link", Under(L"linked\\sub"), ERROR_REPARSE_ATTRIBUTE_CONFLICT,
       L""},
      {L"a file", Under(L"plain\\plain.txt"), ERROR_DIRECTORY, L""},
      {L"a missing folder", Under(L"absent"), ERROR_FILE_NOT_FOUND, L""},
      {L"a relative path", L"avtest-links\\plain", ERROR_BAD_PATHNAME, L""},
      {L"a UNC path", L"\\\\server\\share", ERROR_BAD_PATHNAME, L""},
  };
  for (const Case& c : cases) {
    av::ScopedFileHandle folder;
    std::wstring final_path;
    EXPECT_EQ(av::OpenVerifiedFolder(c.path, &folder, &final_path), c.error) << c.label;
    EXPECT_EQ(folder.IsValid(), c.error == ERROR_SUCCESS) << c.label;
    if (c.error == ERROR_SUCCESS) {
      EXPECT_EQ(_wcsicmp(final_path.c_str(), c.final_path.c_str()), 0)
          << c.label << ": " << testing::PrintToString(final_path);
    }
  }
}

TEST(OpenVerifiedFolder, HoldsTheFolderAgainstRenaming) {
  avtest::ScratchFolder scratch(L"verified-held");
  const std::wstring inner = scratch.File(L"inner");
  ASSERT_TRUE(::CreateDirectoryW(inner.c_str(), nullptr));
  av::ScopedFileHandle folder;
  ASSERT_EQ(av::OpenVerifiedFolder(inner, &folder), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(::MoveFileW(inner.c_str(), scratch.File(L"moved").c_str()));
  folder.Reset();
  EXPECT_TRUE(::MoveFileW(inner.c_str(), scratch.File(L"moved").c_str()));
}

TEST(GetFinalPath, ShowsWhereAHandleReallyLeads) {
  // Opened by path the ordinary way, through the links: the final path tells.
  struct Case {
    const wchar_t* label;
    std::wstring path;
    DWORD flags;
    std::wstring final_path;
  };
  const Case cases[] = {
      {L"a plain file", Under(L"plain\\plain.txt"), 0, Under(L"plain\\plain.txt")},
      {L"a file link", Under(L"plain\\file-link.txt"), 0, Under(L"real\\target.txt")},
      {L"a folder link", Under(L"linked"), FILE_FLAG_BACKUP_SEMANTICS, Under(L"real")},
  };
  for (const Case& c : cases) {
    const av::ScopedFileHandle file(::CreateFileW(c.path.c_str(), FILE_READ_ATTRIBUTES,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                  OPEN_EXISTING, c.flags, nullptr));
    ASSERT_TRUE(file.IsValid()) << c.label;
    std::wstring final_path;
    ASSERT_EQ(av::GetFinalPath(file.Get(), &final_path), static_cast<DWORD>(ERROR_SUCCESS))
        << c.label;
    EXPECT_EQ(_wcsicmp(final_path.c_str(), c.final_path.c_str()), 0)
        << c.label << ": " << testing::PrintToString(final_path);
    std::wstring from_name;
    ASSERT_EQ(av::GetFinalPathFromObjectName(file.Get(), &from_name),
              static_cast<DWORD>(ERROR_SUCCESS))
        << c.label;
    EXPECT_EQ(_wcsicmp(from_name.c_str(), c.final_path.c_str()), 0)
        << c.label << " (object name): " << testing::PrintToString(from_name);
  }
}

TEST(OpenFileInFolder, CreatesAndOpensOnlyPlainFilesOfTheFolder) {
  av::ScopedFileHandle folder;
  ASSERT_EQ(av::OpenVerifiedFolder(Under(L"plain"), &folder), static_cast<DWORD>(ERROR_SUCCESS));
  using av::FileDisposition;
  struct Case {
    const wchar_t* label;
    const wchar_t* name;
    FileDisposition disposition;
    DWORD error;
  };
  const Case cases[] = {
      {L"open a plain file", L"plain.txt", FileDisposition::kOpenExisting, ERROR_SUCCESS},
      {L"create a new file", L"new.txt", FileDisposition::kCreateNew, ERROR_SUCCESS},
      {L"create over a plain file", L"plain.txt", FileDisposition::kCreateNew, ERROR_ALREADY_EXISTS},
      {L"open a file link", L"file-link.txt", FileDisposition::kOpenExisting,
       ERROR_REPARSE_ATTRIBUTE_CONFLICT},
      {L"create over a file link", L"file-link.txt", FileDisposition::kCreateNew,
       ERROR_ALREADY_EXISTS},
      {L"create over a dangling link", L"dangling.txt", FileDisposition::kCreateNew,
       ERROR_ALREADY_EXISTS},
      {L"open a hard link", L"hard.txt", FileDisposition::kOpenExisting,
       ERROR_REPARSE_ATTRIBUTE_CONFLICT},
      {L"open a missing file", L"absent.txt", FileDisposition::kOpenExisting,
       ERROR_FILE_NOT_FOUND},
      {L"a name with a separator", L"..\\real\\new.txt", FileDisposition::kCreateNew,
       ERROR_INVALID_NAME},
      {L"a stream name", L"plain.txt:extra", FileDisposition::kCreateNew, ERROR_INVALID_NAME},
      {L"\"..\"", L"..", FileDisposition::kOpenExisting, ERROR_INVALID_NAME},
      {L"a trailing dot", L"new.", FileDisposition::kCreateNew, ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    av::ScopedFileHandle file;
    EXPECT_EQ(av::OpenFileInFolder(folder.Get(), c.name, FILE_APPEND_DATA, FILE_SHARE_READ,
                                   c.disposition, &file),
              c.error)
        << c.label;
    EXPECT_EQ(file.IsValid(), c.error == ERROR_SUCCESS) << c.label;
  }
  ::DeleteFileW(Under(L"plain\\new.txt").c_str());
  // Nothing reached the links' targets.
  EXPECT_EQ(avtest::ReadFileBytes(Under(L"real\\target.txt")), "target");
  EXPECT_EQ(::GetFileAttributesW(Under(L"real\\absent.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(avtest::ReadFileBytes(Under(L"plain\\plain.txt")), "plain") << "never truncated";
}

// A name to rename or delete may belong to a file with further names
// elsewhere; links are still refused.
TEST(OpenNameInFolder, OpensPlainFilesWhateverNamesTheyHaveElsewhere) {
  av::ScopedFileHandle folder;
  ASSERT_EQ(av::OpenVerifiedFolder(Under(L"plain"), &folder), static_cast<DWORD>(ERROR_SUCCESS));
  const struct {
    const wchar_t* label;
    const wchar_t* name;
    DWORD error;
  } cases[] = {
      {L"a plain file", L"plain.txt", ERROR_SUCCESS},
      {L"a hard link", L"hard.txt", ERROR_SUCCESS},
      {L"a file link", L"file-link.txt", ERROR_REPARSE_ATTRIBUTE_CONFLICT},
      {L"a missing file", L"absent.txt", ERROR_FILE_NOT_FOUND},
      {L"a name with a separator", L"..\\real\\target.txt", ERROR_INVALID_NAME},
  };
  for (const auto& c : cases) {
    av::ScopedFileHandle file;
    EXPECT_EQ(av::OpenNameInFolder(folder.Get(), c.name, FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &file),
              c.error)
        << c.label;
    EXPECT_EQ(file.IsValid(), c.error == ERROR_SUCCESS) << c.label;
  }
  EXPECT_EQ(avtest::ReadFileBytes(Under(L"real\\target.txt")), "target");
}

// A file with a further name elsewhere is moved by its name alone.
TEST(MoveNameIntoFolder, MovesANameOfAFileWithFurtherNames) {
  avtest::ScratchFolder scratch(L"move-linked");
  const std::wstring a = scratch.File(L"a"), b = scratch.File(L"b");
  ASSERT_TRUE(::CreateDirectoryW(a.c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryW(b.c_str(), nullptr));
  ASSERT_TRUE(avtest::WriteFileBytes(a + L"\\file.txt", "file"));
  ASSERT_TRUE(::CreateHardLinkW((scratch.File(L"elsewhere.txt")).c_str(), (a + L"\\file.txt").c_str(), nullptr));
  av::ScopedFileHandle folder_a, folder_b, file;
  ASSERT_EQ(av::OpenVerifiedFolder(a, &folder_a), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(av::OpenVerifiedFolder(b, &folder_b), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(av::OpenNameInFolder(folder_a.Get(), L"file.txt", DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &file),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(av::MoveNameIntoFolder(file.Get(), folder_b.Get(), L"moved.txt", false),
            static_cast<DWORD>(ERROR_SUCCESS));
  file.Reset();
  EXPECT_EQ(avtest::ReadFileBytes(b + L"\\moved.txt"), "file");
  EXPECT_EQ(avtest::ReadFileBytes(scratch.File(L"elsewhere.txt")), "file");
  EXPECT_EQ(::GetFileAttributesW((a + L"\\file.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(OpenFileInFolder, WritesLandInTheFolder) {
  av::ScopedFileHandle folder;
  ASSERT_EQ(av::OpenVerifiedFolder(Under(L"plain"), &folder), static_cast<DWORD>(ERROR_SUCCESS));
  av::ScopedFileHandle file;
  ASSERT_EQ(av::OpenFileInFolder(folder.Get(), L"written.txt", FILE_APPEND_DATA, FILE_SHARE_READ,
                                 av::FileDisposition::kCreateNew, &file),
            static_cast<DWORD>(ERROR_SUCCESS));
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(file.Get(), "abc", 3, &written, nullptr));
  file.Reset();
  EXPECT_EQ(avtest::ReadFileBytes(Under(L"plain\\written.txt")), "abc");
  ::DeleteFileW(Under(L"plain\\written.txt").c_str());
}

// A file made in a scratch folder, open for moving.
av::ScopedFileHandle MovableFile(const std::wstring& path, const char* bytes) {
  if (!avtest::WriteFileBytes(path, bytes)) return av::ScopedFileHandle();
  return av::ScopedFileHandle(::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
}

TEST(MoveFileIntoFolder, MovesIntoTheHeldFolderAndReplacesLinksThemselves) {
  avtest::ScratchFolder scratch(L"move-into");
  av::ScopedFileHandle folder;
  ASSERT_EQ(av::OpenVerifiedFolder(Under(L"plain"), &folder), static_cast<DWORD>(ERROR_SUCCESS));
  struct Case {
    const wchar_t* label;
    const wchar_t* name;
    bool replace;
    DWORD error;
  };
  const Case cases[] = {
      {L"a new name", L"moved.txt", false, ERROR_SUCCESS},
      {L"over a plain file, not replacing", L"plain.txt", false, ERROR_ALREADY_EXISTS},
      {L"over a file link, replacing", L"replaced-file-link.txt", true, ERROR_SUCCESS},
      {L"over a dangling link, replacing", L"replaced-dangling.txt", true, ERROR_SUCCESS},
      {L"a name with a separator", L"..\\real\\moved.txt", false, ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    av::ScopedFileHandle file = MovableFile(scratch.File(L"source.txt"), "moved");
    ASSERT_TRUE(file.IsValid()) << c.label;
    EXPECT_EQ(av::MoveFileIntoFolder(file.Get(), folder.Get(), c.name, c.replace), c.error)
        << c.label;
    file.Reset();
    if (c.error == ERROR_SUCCESS) {
      EXPECT_EQ(avtest::ReadFileBytes(Under(L"plain\\") + c.name), "moved") << c.label;
      EXPECT_EQ(::GetFileAttributesW(scratch.File(L"source.txt").c_str()), INVALID_FILE_ATTRIBUTES)
          << c.label;
    }
    ::DeleteFileW(scratch.File(L"source.txt").c_str());
  }
  ::DeleteFileW(Under(L"plain\\moved.txt").c_str());
  EXPECT_EQ(avtest::ReadFileBytes(Under(L"real\\target.txt")), "target");
  EXPECT_EQ(avtest::ReadFileBytes(Under(L"plain\\plain.txt")), "plain");
  EXPECT_EQ(::GetFileAttributesW(Under(L"real\\absent.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(LinkFileIntoFolder, GivesTheFileASecondNameInTheHeldFolder) {
  avtest::ScratchFolder scratch(L"link-into");
  av::ScopedFileHandle folder;
  ASSERT_EQ(av::OpenVerifiedFolder(scratch.Path(), &folder), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_TRUE(avtest::WriteFileBytes(scratch.File(L"taken.txt"), "taken"));
  struct Case {
    const wchar_t* label;
    const wchar_t* name;
    DWORD error;
  };
  const Case cases[] = {
      {L"a new name", L"linked.txt", ERROR_SUCCESS},
      {L"a name that is taken", L"taken.txt", ERROR_ALREADY_EXISTS},
      {L"a name with a separator", L"..\\linked.txt", ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(avtest::WriteFileBytes(scratch.File(L"file.txt"), "file"));
    av::ScopedFileHandle file(::CreateFileW(scratch.File(L"file.txt").c_str(),
                                            FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file.IsValid()) << c.label;
    EXPECT_EQ(av::LinkFileIntoFolder(file.Get(), folder.Get(), c.name), c.error) << c.label;
    BY_HANDLE_FILE_INFORMATION information = {};
    ASSERT_TRUE(::GetFileInformationByHandle(file.Get(), &information));
    EXPECT_EQ(information.nNumberOfLinks, c.error == ERROR_SUCCESS ? 2u : 1u) << c.label;
    file.Reset();
    // The file keeps its first name; the second leads to the same bytes.
    EXPECT_EQ(avtest::ReadFileBytes(scratch.File(L"file.txt")), "file") << c.label;
    if (c.error == ERROR_SUCCESS) {
      EXPECT_EQ(avtest::ReadFileBytes(scratch.File(c.name)), "file") << c.label;
      ::DeleteFileW(scratch.File(c.name).c_str());
    }
  }
  EXPECT_EQ(avtest::ReadFileBytes(scratch.File(L"taken.txt")), "taken");
}

TEST(OpenFileWithSecondName, OpensOnlyAFileWhoseOtherNameIsTheOneGiven) {
  avtest::ScratchFolder scratch(L"second-name");
  const std::wstring a = scratch.File(L"a"), b = scratch.File(L"b");
  ASSERT_TRUE(::CreateDirectoryW(a.c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryW(b.c_str(), nullptr));
  ASSERT_TRUE(avtest::WriteFileBytes(a + L"\\first.txt", "first"));
  ASSERT_TRUE(::CreateHardLinkW((b + L"\\second.txt").c_str(), (a + L"\\first.txt").c_str(), nullptr));
  ASSERT_TRUE(avtest::WriteFileBytes(b + L"\\plain.txt", "plain"));
  ASSERT_TRUE(avtest::WriteFileBytes(a + L"\\three.txt", "three"));
  ASSERT_TRUE(::CreateHardLinkW((b + L"\\three-2.txt").c_str(), (a + L"\\three.txt").c_str(), nullptr));
  ASSERT_TRUE(::CreateHardLinkW((b + L"\\three-3.txt").c_str(), (a + L"\\three.txt").c_str(), nullptr));
  av::ScopedFileHandle folder_a, folder_b;
  ASSERT_EQ(av::OpenVerifiedFolder(a, &folder_a), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(av::OpenVerifiedFolder(b, &folder_b), static_cast<DWORD>(ERROR_SUCCESS));
  struct Case {
    const wchar_t* label;
    const wchar_t* name;  // in b
    HANDLE other_folder;
    const wchar_t* other_name;
    DWORD error;
  };
  const Case cases[] = {
      {L"a second name of the other", L"second.txt", folder_a.Get(), L"first.txt", ERROR_SUCCESS},
      {L"a second name of another file", L"second.txt", folder_b.Get(), L"plain.txt",
       ERROR_REPARSE_ATTRIBUTE_CONFLICT},
      {L"the other name missing", L"second.txt", folder_a.Get(), L"absent.txt",
       ERROR_REPARSE_ATTRIBUTE_CONFLICT},
      {L"a file of one name", L"plain.txt", folder_b.Get(), L"plain.txt",
       ERROR_REPARSE_ATTRIBUTE_CONFLICT},
      {L"a file of three names", L"three-2.txt", folder_a.Get(), L"three.txt",
       ERROR_REPARSE_ATTRIBUTE_CONFLICT},
  };
  for (const Case& c : cases) {
    av::ScopedFileHandle file;
    EXPECT_EQ(av::OpenFileWithSecondName(folder_b.Get(), c.name, FILE_READ_ATTRIBUTES,
                                         c.other_folder, c.other_name, &file),
              c.error)
        << c.label;
    EXPECT_EQ(file.IsValid(), c.error == ERROR_SUCCESS) << c.label;
  }
}

}  // namespace

namespace {

// The held folder's parent renamed away and a new folder put under the old
// name: work relative to the handle must stay in the folder that was opened.
TEST(HeldFolderHandle, WorkStaysInTheOpenedFolderWhenItsParentIsRenamed) {
  avtest::ScratchFolder scratch(L"parent-renamed");
  const std::wstring parent = scratch.File(L"p");
  ASSERT_TRUE(::CreateDirectoryW(parent.c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryW((parent + L"\\held").c_str(), nullptr));
  av::ScopedFileHandle folder;
  ASSERT_EQ(av::OpenVerifiedFolder(parent + L"\\held", &folder), static_cast<DWORD>(ERROR_SUCCESS));
  if (!::MoveFileW(parent.c_str(), scratch.File(L"p2").c_str())) {
    GTEST_SKIP() << "the system refuses to rename the parent of an open folder";
  }
  ASSERT_TRUE(::CreateDirectoryW(parent.c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryW((parent + L"\\held").c_str(), nullptr));
  // Wine: a file created relative to the handle lands in the opened folder
  // (now p2), but its final path by handle is stale, so the check refuses it.
  av::ScopedFileHandle created;
  const DWORD create_error = av::OpenFileInFolder(folder.Get(), L"created.txt", FILE_APPEND_DATA,
                                                  0, av::FileDisposition::kCreateNew, &created);
  created.Reset();
  EXPECT_EQ(::GetFileAttributesW(scratch.File(L"p\\held\\created.txt").c_str()),
            INVALID_FILE_ATTRIBUTES);
  if (create_error == ERROR_SUCCESS) {
    EXPECT_NE(::GetFileAttributesW(scratch.File(L"p2\\held\\created.txt").c_str()),
              INVALID_FILE_ATTRIBUTES);
  }
  // Wine: a rename relative to the handle goes by the folder's old path,
  // which now leads to the new folder: the move is refused before it
  // happens (and a misplaced file would be deleted). Nothing stays in the
  // new folder.
  av::ScopedFileHandle file = MovableFile(scratch.File(L"source.txt"), "moved");
  ASSERT_TRUE(file.IsValid());
  const DWORD move_error = av::MoveFileIntoFolder(file.Get(), folder.Get(), L"moved.txt", false);
  file.Reset();
  EXPECT_EQ(::GetFileAttributesW(scratch.File(L"p\\held\\moved.txt").c_str()),
            INVALID_FILE_ATTRIBUTES);
  if (move_error == ERROR_SUCCESS) {
    EXPECT_EQ(avtest::ReadFileBytes(scratch.File(L"p2\\held\\moved.txt")), "moved");
  } else {
    EXPECT_EQ(move_error, static_cast<DWORD>(ERROR_REPARSE_ATTRIBUTE_CONFLICT));
    EXPECT_EQ(avtest::ReadFileBytes(scratch.File(L"source.txt")), "moved") << "left where it was";
  }
  // A deletion relative to the handle is refused the same way; the new
  // folder's file of that name stays.
  ASSERT_TRUE(avtest::WriteFileBytes(scratch.File(L"p\\held\\victim.txt"), "victim"));
  ASSERT_TRUE(avtest::WriteFileBytes(scratch.File(L"p2\\held\\victim.txt"), "ours"));
  const DWORD delete_error = av::DeleteFileInFolder(folder.Get(), L"victim.txt");
  EXPECT_EQ(avtest::ReadFileBytes(scratch.File(L"p\\held\\victim.txt")), "victim");
  if (delete_error == ERROR_SUCCESS) {
    EXPECT_EQ(::GetFileAttributesW(scratch.File(L"p2\\held\\victim.txt").c_str()),
              INVALID_FILE_ATTRIBUTES);
  }
}

}  // namespace

namespace {

TEST(OpenHeldFolder, RefusesFolderLinks) {
  struct Case {
    const wchar_t* label;
    std::wstring path;
    DWORD error;
  };
  const Case cases[] = {
      {L"a plain folder", Under(L"stale"), ERROR_SUCCESS},
      {L"a folder link", Under(L"linked"), ERROR_REPARSE_ATTRIBUTE_CONFLICT},
      {L"below a folder link", Under(L"linked\\sub"), ERROR_REPARSE_ATTRIBUTE_CONFLICT},
  };
  for (const Case& c : cases) {
    av::ScopedFileHandle folder;
    EXPECT_EQ(av::OpenHeldFolder(c.path, &folder), c.error) << c.label;
  }
}

// Only plain files with one name go; links, their targets and second names
// of other files stay.
TEST(DeleteFilesInFolder, DeletesOnlyPlainFilesOfTheFolder) {
  av::ScopedFileHandle folder;
  ASSERT_EQ(av::OpenHeldFolder(Under(L"stale"), &folder), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(av::DeleteFilesInFolder(folder.Get()),
            static_cast<DWORD>(ERROR_REPARSE_ATTRIBUTE_CONFLICT));
  struct Case {
    const wchar_t* label;
    std::wstring path;
    bool exists;
  };
  const Case cases[] = {
      {L"the plain file", Under(L"stale\\left.txt"), false},
      {L"the file link", Under(L"stale\\file-link.txt"), true},
      {L"the hard link", Under(L"stale\\hard.txt"), true},
      {L"the links' target", Under(L"real\\target.txt"), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(::GetFileAttributesW(c.path.c_str()) != INVALID_FILE_ATTRIBUTES, c.exists) << c.label;
  }
  EXPECT_EQ(avtest::ReadFileBytes(Under(L"real\\target.txt")), "target");
  EXPECT_EQ(av::DeleteFileInFolder(folder.Get(), L"file-link.txt"),
            static_cast<DWORD>(ERROR_REPARSE_ATTRIBUTE_CONFLICT));
  EXPECT_EQ(av::DeleteFileInFolder(folder.Get(), L"absent.txt"), static_cast<DWORD>(ERROR_SUCCESS));
}

}  // namespace

namespace {

// A folder of ours, made administrators-only and held from its creation:
// its files go, checked one by one or all at once, then the folder.
TEST(DeleteFilesInFolder, EmptiesAHeldFolderOfOurs) {
  avtest::ScratchFolder scratch(L"held-own");
  const std::wstring path = scratch.File(L"own");
  av::ScopedFileHandle folder;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", SDDL_REVISION_1, &descriptor, nullptr));
  const av::ScopedLocalMemory descriptor_owner(descriptor);
  ASSERT_EQ(av::CreateHeldFolder(path, descriptor, &folder), static_cast<DWORD>(ERROR_SUCCESS));
  for (const wchar_t* name : {L"one.dll", L"two words.txt", L"three.exe"}) {
    ASSERT_TRUE(avtest::WriteFileBytes(path + L"\\" + name, "payload")) << name;
  }
  EXPECT_EQ(av::DeleteFileInFolder(folder.Get(), L"one.dll"), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(av::DeleteFilesInOwnFolder(folder.Get()), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(av::DeleteFolderOnClose(folder.Get()), static_cast<DWORD>(ERROR_SUCCESS));
  folder.Reset();
  EXPECT_EQ(::GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace

namespace {

// The short form handed to a program that takes no long paths: the parents'
// 8.3 form and the folder's own name, and only when it opens the held folder.
TEST(GetShortFolderPath, GivesOnlyAFormThatOpensTheHeldFolder) {
  const std::wstring parent = Under(L"Long Folder Name");
  const std::wstring path = parent + L"\\held";
  av::ScopedFileHandle folder;
  ASSERT_EQ(av::CreateHeldFolder(path, nullptr, &folder), static_cast<DWORD>(ERROR_SUCCESS));
  const std::wstring short_parent = ShortForm(parent);
  ASSERT_FALSE(short_parent.empty());
  ASSERT_NE(short_parent, parent) << "no 8.3 form to test with";
  struct Case {
    const wchar_t* label;
    std::wstring path;
    DWORD error;
    std::wstring form;  // when there is one
  };
  const Case cases[] = {
      {L"the held folder's path", path, ERROR_SUCCESS, short_parent + L"\\held"},
      {L"with a trailing backslash", path + L"\\", ERROR_SUCCESS, short_parent + L"\\held"},
      {L"another folder's path", Under(L"plain"), ERROR_REPARSE_ATTRIBUTE_CONFLICT, L""},
      {L"a relative path", L"Long Folder Name\\held", ERROR_BAD_PATHNAME, L""},
  };
  for (const Case& c : cases) {
    std::wstring form;
    EXPECT_EQ(av::GetShortFolderPath(folder.Get(), c.path, &form), c.error) << c.label;
    EXPECT_EQ(_wcsicmp(form.c_str(), c.form.c_str()), 0) << c.label << ": " << testing::PrintToString(form);
  }
  EXPECT_EQ(av::DeleteFolderOnClose(folder.Get()), static_cast<DWORD>(ERROR_SUCCESS));
}

}  // namespace
