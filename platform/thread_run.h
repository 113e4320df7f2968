// Running a piece of work on a thread of its own.
#pragma once

#include <windows.h>

#include <functional>

#include "platform/scoped_handle.h"

namespace av {

// Runs `work` on a thread started for it and returns once that thread has
// ended. ERROR_SUCCESS, or the error code of the thread's creation, in which
// case `work` has not run.
DWORD RunOnNewThread(const std::function<void()>& work);

// Runs `work` on a thread started for it while the caller goes on; where no
// thread can be started, runs it in the constructor. Wait() returns once the
// work has returned. The thread itself ends only when the object is
// destroyed, after the caller's own work that follows: a thread that ends
// while another one still runs is the case RunOnNewThread's callers avoid.
class ConcurrentWork {
 public:
  explicit ConcurrentWork(std::function<void()> work);
  ~ConcurrentWork();
  ConcurrentWork(const ConcurrentWork&) = delete;
  ConcurrentWork& operator=(const ConcurrentWork&) = delete;

  void Wait();

 private:
  static DWORD WINAPI Run(void* self);

  std::function<void()> work_;
  ScopedHandle done_;     // set once work_ has returned
  ScopedHandle release_;  // set by the destructor: the thread may end
  ScopedHandle thread_;
};

}  // namespace av
