#include "platform/thread_run.h"

#include "platform/scoped_handle.h"

namespace av {
namespace {

DWORD WINAPI RunWork(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return 0;
}

}  // namespace

DWORD RunOnNewThread(const std::function<void()>& work) {
  const ScopedHandle thread(
      ::CreateThread(nullptr, 0, RunWork, const_cast<std::function<void()>*>(&work), 0, nullptr));
  if (!thread) return ::GetLastError();
  ::WaitForSingleObject(thread.Get(), INFINITE);
  return ERROR_SUCCESS;
}

}  // namespace av
