#include "platform/thread_run.h"

#include <gtest/gtest.h>

#include "platform/scoped_handle.h"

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

TEST(ConcurrentWork, RunsBesideTheCallerAndWaitReturnsWhenTheWorkHasReturned) {
  const av::ScopedHandle caller_went_on(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  DWORD work_thread = 0;
  bool finished = false;
  av::ConcurrentWork work([&] {
    work_thread = ::GetCurrentThreadId();
    // Returns only once the caller has gone on past the constructor.
    finished = ::WaitForSingleObject(caller_went_on.Get(), 10000) == WAIT_OBJECT_0;
  });
  ::SetEvent(caller_went_on.Get());
  work.Wait();
  EXPECT_TRUE(finished);
  EXPECT_NE(work_thread, ::GetCurrentThreadId());
}

}  // namespace
