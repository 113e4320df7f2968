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

// The reason is set for the window, replaced when set again, taken away once
// (also by the owner's end), and not at all where the system has no such
// call (Windows 2000 and XP) or refused it.
TEST(ShutdownBlock, SetsAndTakesAwayTheReasonOnce) {
  HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234));
  const std::wstring w = L"4660";
  const struct {
    const char* name;
    ShutdownBlockSystem system;
    BOOL create_answer;
    bool set;
    std::vector<std::wstring> calls;
  } rows[] = {
      {"a system with the calls", {RecordCreate, RecordDestroy}, TRUE, true,
       {L"create " + w + L" Installing", L"create " + w + L" Restoring", L"destroy " + w}},
      {"the system refuses the reason", {RecordCreate, RecordDestroy}, FALSE, false,
       {L"create " + w + L" Installing", L"create " + w + L" Restoring"}},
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
      // Set once more and left to the owner's end.
      g_calls.push_back(L"--");
      block.Set(window, L"Installing");
    }
    std::vector<std::wstring> expected = row.calls;
    expected.push_back(L"--");
    if (row.system.createReason != nullptr) expected.push_back(L"create " + w + L" Installing");
    if (row.set) expected.push_back(L"destroy " + w);
    EXPECT_EQ(g_calls, expected);
  }
  g_create_answer = TRUE;
}

}  // namespace
