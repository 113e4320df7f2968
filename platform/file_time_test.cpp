#include "platform/file_time.h"

#include <gtest/gtest.h>

#include "tests/support/test_paths.h"

namespace {


TEST(GetFileLastWriteTime, WholeSecondsDecide) {
  avtest::ScratchFolder scratch(L"times");
  const std::wstring early = scratch.File(L"early.txt");
  const std::wstring late = scratch.File(L"late.txt");
  ASSERT_TRUE(avtest::WriteFileBytes(early, "a"));
  ASSERT_TRUE(avtest::WriteFileBytes(late, "b"));
  ASSERT_TRUE(avtest::SetWriteTime(early, 10, 999));
  ASSERT_TRUE(avtest::SetWriteTime(late, 11, 1));
  FileTimestamp early_time = 0;
  FileTimestamp late_time = 0;
  ASSERT_TRUE(GetFileLastWriteTime(early, &early_time));
  ASSERT_TRUE(GetFileLastWriteTime(late, &late_time));
  EXPECT_EQ(late_time - early_time, 1);

  ASSERT_TRUE(avtest::SetWriteTime(late, 10, 1));  // the same second, other milliseconds
  ASSERT_TRUE(GetFileLastWriteTime(late, &late_time));
  EXPECT_EQ(late_time, early_time);
}

TEST(GetFileLastWriteTime, FailsForMissingOrHeldFile) {
  avtest::ScratchFolder scratch(L"held");
  FileTimestamp time = 0;
  EXPECT_FALSE(GetFileLastWriteTime(scratch.File(L"missing.txt"), &time));
  const std::wstring held = scratch.File(L"held.txt");
  HANDLE writer = ::CreateFileW(held.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(GetFileLastWriteTime(held, &time));
  ::CloseHandle(writer);
  EXPECT_TRUE(GetFileLastWriteTime(held, &time));
}

}  // namespace
