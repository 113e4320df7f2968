// Running a piece of work on a thread of its own.
#pragma once

#include <windows.h>

#include <functional>

namespace av {

// Runs `work` on a thread started for it and returns once that thread has
// ended. ERROR_SUCCESS, or the error code of the thread's creation, in which
// case `work` has not run.
DWORD RunOnNewThread(const std::function<void()>& work);

}  // namespace av
