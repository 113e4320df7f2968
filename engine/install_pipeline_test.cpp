#include "engine/install_pipeline.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>

#include "engine/install_file_table.h"
#include "engine/rollback_journal.h"
#include "platform/file_system.h"
#include "platform/product.h"
#include "platform/scoped_handle.h"
#include "tests/support/test_paths.h"

namespace {

// A cancel that comes before the first file leaves no trace: neither the
// install folder nor a journal is made, so that closing the window has
// nothing to put back.
TEST(RunInstallPipeline, CancelBeforeTheFirstFileLeavesNoTrace) {
  for (const bool installed_before : {false, true}) {
    SCOPED_TRACE(installed_before ? "over an installation" : "a first installation");
    avtest::ScratchFolder scratch(L"pipeline-cancel");
    const std::wstring program_files = scratch.File(L"Program Files");
    const std::wstring install = program_files + L"\\QUORBAND\\ARVENTIUM\\9.2";
    ASSERT_TRUE(::CreateDirectoryW(program_files.c_str(), nullptr));
    if (installed_before) ASSERT_TRUE(CreateDirectoryTree(install));
    std::atomic<int> cancel(1);
    RollbackJournal journal;
    InstallPipelineContext context;
    context.strProgramFiles = program_files;
    context.strPayloadFolder = scratch.Path() + L"\\";
    context.pbCancel = &cancel;
    context.dwRowPauseMs = 0;
    context.pJournal = &journal;
    const InstallFailure failure = RunInstallPipeline(GetInstallFileTable(), context);
    EXPECT_EQ(failure.reason, FailureReason::kCancelled);
    EXPECT_FALSE(journal.IsOpen());
    EXPECT_EQ(PathExists(program_files + L"\\QUORBAND"), installed_before);
    WIN32_FIND_DATAW found;
    const av::ScopedFindHandle search(
        ::FindFirstFileW((install + L"\\" + ROLLBACK_FOLDER_NAME + L"*").c_str(), &found));
    EXPECT_FALSE(search.IsValid()) << "a rollback folder was made";
  }
}

// The pipeline walks the table it is given: on a small table of its own,
// an installed library newer than its payload is kept, a row for another
// system is skipped, and a target held open without sharing stops the run
// at that row with the system's error, the rows after it untouched.
TEST(RunInstallPipeline, WalksTheTableItIsGiven) {
  avtest::ScratchFolder scratch(L"pipeline-table");
  const std::wstring program_files = scratch.File(L"Program Files");
  const std::wstring install = program_files + L"\\" + INSTALL_SUB_PATH;
  const std::wstring payloads = scratch.File(L"payloads") + L"\\";
  ASSERT_TRUE(CreateDirectoryTree(install));
  ASSERT_TRUE(::CreateDirectoryW(payloads.c_str(), nullptr));
  std::array<InstallFileEntry, 5> rows = {{
      {0, FILE_KIND_LIBRARY, L"AvBasicLib92.dll", INSTALL_SUB_PATH, L"Uvx", L"", 0},
      {0, FILE_KIND_DOCUMENT, L"notes.txt", INSTALL_SUB_PATH, L"Uax", L"", 0},
      {0, FILE_KIND_LIBRARY, L"legacy.dll", INSTALL_SUB_PATH, L"Uox", L"Windows 2000", 0},
      {0, FILE_KIND_THEME, L"held.avtheme", INSTALL_SUB_PATH, L"Uax", L"", 0},
      {0, FILE_KIND_DOCUMENT, L"after.txt", INSTALL_SUB_PATH, L"Uax", L"", 0},
  }};
  // The payload is the older library (9.2.0.99), the installed one 9.2.0.131.
  const std::wstring installed_library = install + L"\\AvBasicLib92.dll";
  ASSERT_TRUE(::CopyFileW((avtest::HostPath(AV_VERSIONS_DIR) + L"\\older\\AvBasicLib92.dll").c_str(),
                          (payloads + L"AvBasicLib92.dll").c_str(), FALSE));
  ASSERT_TRUE(::CopyFileW((avtest::HostPath(AV_SAMPLE_PAYLOAD_DIR) + L"\\AvBasicLib92.dll").c_str(),
                          installed_library.c_str(), FALSE));
  const std::string installed_bytes = avtest::ReadFileBytes(installed_library);
  for (const wchar_t* name : {L"notes.txt", L"legacy.dll", L"held.avtheme", L"after.txt"}) {
    ASSERT_TRUE(avtest::WriteFileBytes(payloads + name, "payload"));
  }
  const std::wstring held = install + L"\\held.avtheme";
  ASSERT_TRUE(avtest::WriteFileBytes(held, "earlier theme"));
  av::ScopedFileHandle holder(::CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(holder.IsValid());

  InstallPipelineContext context;
  context.strProgramFiles = program_files;
  context.strPayloadFolder = payloads;
  context.dwRowPauseMs = 0;
  const InstallFailure failure = RunInstallPipeline(rows, context);
  holder.Reset();

  EXPECT_EQ(failure.reason, FailureReason::kSystemError);
  EXPECT_EQ(failure.dwError, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(failure.strFile, L"held.avtheme");
  // Said as what it is, not as the system's bare text for the code.
  EXPECT_TRUE(failure.bInUse);
  EXPECT_EQ(FormatFailureDetail(failure), L"* 32: held.avtheme is open or loaded in another program");
  const int results[] = {1, 1, 0, -1, 0};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].nResult, results[i]) << testing::PrintToString(std::wstring(rows[i].pszFileName));
  }
  EXPECT_EQ(avtest::ReadFileBytes(installed_library), installed_bytes);
  EXPECT_EQ(avtest::ReadFileBytes(install + L"\\notes.txt"), "payload");
  EXPECT_FALSE(PathExists(install + L"\\legacy.dll"));
  EXPECT_EQ(avtest::ReadFileBytes(held), "earlier theme");
  EXPECT_FALSE(PathExists(install + L"\\after.txt"));
}

// The detail line below a failure: the system's text for its code, or, for
// a file that another program has open or loaded, the file and the programs
// where they are known.
TEST(FormatFailureDetail, SaysWhatStoppedTheRun) {
  const struct {
    const char* label;
    InstallFailure failure;
    const wchar_t* expected_start;
    const wchar_t* expected_end;
  } rows[] = {
      {"nothing failed", InstallFailure(), L"", L""},
      {"a system error", InstallFailure::SystemError(ERROR_DISK_FULL), L"* 112: ", L""},
      {"a system error with its file", InstallFailure::SystemError(ERROR_DISK_FULL, L"a.dll"), L"* 112: ",
       L" (a.dll)"},
      {"in use, no program known", InstallFailure::InUse(ERROR_ACCESS_DENIED, L"a.dll", L""),
       L"* 5: a.dll is open or loaded in another program", L"program"},
      {"in use by programs", InstallFailure::InUse(ERROR_SHARING_VIOLATION, L"a.dll", L"b.exe ( PID: 7 )"),
       L"* 32: a.dll is open or loaded in another program: b.exe ( PID: 7 )", L"( PID: 7 )"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const std::wstring detail = FormatFailureDetail(row.failure);
    const std::wstring start = row.expected_start, end = row.expected_end;
    EXPECT_EQ(detail.substr(0, start.size()), start);
    EXPECT_TRUE(detail.size() >= end.size() && detail.compare(detail.size() - end.size(), end.size(), end) == 0)
        << testing::PrintToString(detail);
  }
}

}  // namespace
