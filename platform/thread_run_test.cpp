#include "platform/thread_run.h"

#include <gtest/gtest.h>

namespace {

TEST(RunOnNewThread, RunsOnAnotherThreadAndReturnsWhenItHasEnded) {
  DWORD work_thread = 0;
  bool finished = false;
  ASSERT_EQ(av::RunOnNewThread([&] {
              work_thread = ::GetCurrentThreadId();
              // Still running when a return before the thread's end would come.
              ::Sleep(50);
              finished = true;
            }),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(finished);
  EXPECT_NE(work_thread, 0u);
  EXPECT_NE(work_thread, ::GetCurrentThreadId());
}

}  // namespace
