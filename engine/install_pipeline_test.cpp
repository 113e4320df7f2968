#include "engine/install_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>

#include "engine/install_status.h"
#include "engine/rollback_journal.h"
#include "platform/file_system.h"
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
    InstallFailure failure;
    EXPECT_EQ(RunInstallPipeline(context, &failure), INSTALL_STATUS_CANCELLED);
    EXPECT_EQ(failure.reason, FailureReason::kCancelled);
    EXPECT_FALSE(journal.IsOpen());
    EXPECT_EQ(PathExists(program_files + L"\\QUORBAND"), installed_before);
    WIN32_FIND_DATAW found;
    const av::ScopedFindHandle search(
        ::FindFirstFileW((install + L"\\" + ROLLBACK_FOLDER_NAME + L"*").c_str(), &found));
    EXPECT_FALSE(search.IsValid()) << "a rollback folder was made";
  }
}

}  // namespace
