#include "framework/named_mutex.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/scoped_handle.h"

namespace {

// How the name is taken before this process asks for it.
enum class Holder {
  kNobody,
  kThisThread,        // this thread's own mutex of the same name (one object under two names, as
                      // "Global\NAME" and "NAME" are in session 0)
  kAnotherThread,     // owned by a thread that keeps it
  kAbandoned,         // owned by a thread that ended without releasing it
  kOtherKind,         // an event of that name
  kAnotherUsersRun,   // a mutex whose owner grants this process no full access
};

// What Windows answers when a process of another user made the mutex and
// gave this one only read and wait access; Wine grants every access.
HANDLE WINAPI AccessDenied(LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR) {
  ::SetLastError(ERROR_ACCESS_DENIED);
  return nullptr;
}

// A thread that creates the mutex `name` owned, signals `ready` and then
// waits for `finish`; it ends without releasing the mutex.
struct HolderThread {
  std::wstring name;
  av::ScopedHandle ready{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  av::ScopedHandle finish{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  av::ScopedHandle mutex;
  av::ScopedHandle thread;

  static DWORD WINAPI Run(void* self_pointer) {
    auto* self = static_cast<HolderThread*>(self_pointer);
    self->mutex = av::ScopedHandle(::CreateMutexW(nullptr, TRUE, self->name.c_str()));
    ::SetEvent(self->ready.Get());
    ::WaitForSingleObject(self->finish.Get(), INFINITE);
    return 0;
  }
  bool Start() {
    thread = av::ScopedHandle(::CreateThread(nullptr, 0, Run, this, 0, nullptr));
    return thread && ::WaitForSingleObject(ready.Get(), 10000) == WAIT_OBJECT_0 && mutex;
  }
  void End() {
    ::SetEvent(finish.Get());
    ::WaitForSingleObject(thread.Get(), 10000);
  }
  ~HolderThread() {
    if (thread) End();
  }
};

TEST(CMutex, LockIsObtainedUnlessAnotherHoldsTheName) {
  const struct {
    const char* label;
    Holder holder;
    bool locked;
  } rows[] = {
      {"a new name", Holder::kNobody, true},
      {"the same object under a second name, held by this thread", Holder::kThisThread, true},
      {"held by another thread", Holder::kAnotherThread, false},
      {"abandoned by its owner", Holder::kAbandoned, true},
      {"an event of that name", Holder::kOtherKind, false},
      {"another user's run, which grants no full access", Holder::kAnotherUsersRun, false},
  };
  int i = 0;
  for (const auto& row : rows) {
    const std::wstring name = L"Local\\AvMutexTest" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(i++);
    HolderThread other;
    other.name = name;
    av::ScopedHandle event;
    const NamedMutexSystem saved = GetNamedMutexSystem();
    switch (row.holder) {
      case Holder::kNobody:
        break;
      case Holder::kThisThread: {
        CMutex first(TRUE, name.c_str());
        CMutex second(TRUE, name.c_str());
        EXPECT_TRUE(first.Lock(200)) << row.label;
        EXPECT_TRUE(second.Lock(200)) << row.label;
        continue;
      }
      case Holder::kAnotherThread:
        ASSERT_TRUE(other.Start()) << row.label;
        break;
      case Holder::kAbandoned:
        ASSERT_TRUE(other.Start()) << row.label;
        other.End();
        break;
      case Holder::kOtherKind:
        event = av::ScopedHandle(::CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
        ASSERT_TRUE(event) << row.label;
        break;
      case Holder::kAnotherUsersRun:
        GetNamedMutexSystem().createMutex = AccessDenied;
        break;
    }
    CMutex mutex(TRUE, name.c_str());
    GetNamedMutexSystem() = saved;
    EXPECT_EQ(mutex.Lock(200), row.locked) << row.label;
    if (row.locked) {
      EXPECT_TRUE(mutex.Unlock()) << row.label;
    }
  }
}

}  // namespace
