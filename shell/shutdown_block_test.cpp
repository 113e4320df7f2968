#include "shell/shutdown_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the stand-in calls saw, in order.
std::vector<std::wstring> g_calls;
BOOL g_create_answer = TRUE;

BOOL WINAPI RecordCreate(HWND window, LPCWSTR reason) {
  g_calls.push_back(L"create " + std::to_wstring(reinterpret_cast<UINT_PTR>(window)) + L" " + reason);
  return g_create_answer;
}

BOOL WINAPI RecordDestroy(HWND window) {
  g_calls.push_back(L"destroy " + std::to_wstring(reinterpret_cast<UINT_PTR>(window)));
  return TRUE;
}

// The system's table replaced while it lives.
class ScopedShutdownBlockSystem {
 public:
  explicit ScopedShutdownBlockSystem(const ShutdownBlockSystem& replacement) : saved_(GetShutdownBlockSystem()) {
    GetShutdownBlockSystem() = replacement;
    g_calls.clear();
  }
  ~ScopedShutdownBlockSystem() { GetShutdownBlockSystem() = saved_; }
  ScopedShutdownBlockSystem(const ScopedShutdownBlockSystem&) = delete;
  ScopedShutdownBlockSystem& operator=(const ScopedShutdownBlockSystem&) = delete;

 private:
  ShutdownBlockSystem saved_;
};

// The calls are looked up at run time by their names in user32 (Wine has
// both, as Windows Vista and later do).
TEST(ShutdownBlock, FindsTheSystemsCalls) {
  EXPECT_NE(GetShutdownBlockSystem().createReason, nullptr);
  EXPECT_NE(GetShutdownBlockSystem().destroyReason, nullptr);
}

// One sequence on each system: set, set again (a new text), taken away
// twice, set once more and left to the owner's end. The reason is taken
// away once per time it was set, and never where the system has no such
// call (Windows 2000 and XP) or refused it.
TEST(ShutdownBlock, SetsAndTakesAwayTheReasonOnce) {
  HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234));
  const struct {
    const char* name;
    ShutdownBlockSystem system;
    BOOL create_answer;
    bool set;
    std::vector<std::wstring> calls;
  } rows[] = {
      {"a system with the calls", {RecordCreate, RecordDestroy}, TRUE, true,
       {L"create 4660 Installing", L"create 4660 Restoring", L"destroy 4660", L"create 4660 Installing",
        L"destroy 4660"}},
      {"the system refuses the reason", {RecordCreate, RecordDestroy}, FALSE, false,
       {L"create 4660 Installing", L"create 4660 Restoring", L"create 4660 Installing"}},
      {"Windows 2000 or XP: no such calls", {nullptr, nullptr}, TRUE, false, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ScopedShutdownBlockSystem system(row.system);
    g_create_answer = row.create_answer;
    {
      ShutdownBlock block;
      EXPECT_EQ(block.Set(window, L"Installing"), row.set);
      EXPECT_EQ(block.Set(window, L"Restoring"), row.set);
      EXPECT_EQ(block.IsSet(), row.set);
      block.Clear();
      block.Clear();
      EXPECT_FALSE(block.IsSet());
      block.Set(window, L"Installing");
    }
    EXPECT_EQ(g_calls, row.calls);
  }
  g_create_answer = TRUE;
}

}  // namespace
