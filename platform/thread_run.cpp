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

ConcurrentWork::ConcurrentWork(std::function<void()> work)
    : work_(std::move(work)),
      done_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      release_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (done_ && release_) thread_.Reset(::CreateThread(nullptr, 0, Run, this, 0, nullptr));
  if (!thread_) work_();
}

ConcurrentWork::~ConcurrentWork() {
  if (!thread_) return;
  ::SetEvent(release_.Get());
  ::WaitForSingleObject(thread_.Get(), INFINITE);
}

void ConcurrentWork::Wait() {
  if (thread_) ::WaitForSingleObject(done_.Get(), INFINITE);
}

DWORD WINAPI ConcurrentWork::Run(void* self) {
  auto* work = static_cast<ConcurrentWork*>(self);
  work->work_();
  ::SetEvent(work->done_.Get());
  ::WaitForSingleObject(work->release_.Get(), INFINITE);
  return 0;
}

}  // namespace av
