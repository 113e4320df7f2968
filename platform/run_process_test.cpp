#include "platform/run_process.h"

#include <gtest/gtest.h>

#include "tests/support/test_paths.h"

namespace {

TEST(RunProcess, ReturnsTheChildsExitCode) {
  const std::wstring helper = L"\"" + avtest::ExecutableFolder() + L"av_test_exit_code.exe\"";
  EXPECT_EQ(RunProcess(helper + L" 3010"), 3010);
  EXPECT_EQ(RunProcess(helper + L" 0"), 0);
  EXPECT_EQ(RunProcess(helper + L" -5"), -5);
}

TEST(RunProcess, MissingProgramGivesOne) {
  EXPECT_EQ(RunProcess(L"C:\\no\\such\\program.exe"), 1);
}

}  // namespace
