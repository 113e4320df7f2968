#include "platform/install_log.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cwctype>
#include <string>

#include "tests/support/test_paths.h"

// The links below C:\avtest-links are made by held_folder_test.sh, which
// runs this test (see there).
namespace {

std::wstring LinkTestPath(const wchar_t* relative) {
  return std::wstring(L"C:\\avtest-links\\") + relative;
}

bool Exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(InstallLog, RefusesEveryPathThatLeadsElsewhereAndWritesNothing) {
  struct Case {
    const wchar_t* label;
    std::wstring path;
    std::wstring created_elsewhere;  // must not exist afterwards
  };
  const Case cases[] = {
      {L"a new file in a linked folder", LinkTestPath(L"linked\\install.log"),
       LinkTestPath(L"real\\install.log")},
      {L"a folder below a linked folder", LinkTestPath(L"linked\\sub\\install.log"),
       LinkTestPath(L"real\\sub\\install.log")},
      {L"a file link", LinkTestPath(L"plain\\file-link.txt"), L""},
      {L"a dangling link", LinkTestPath(L"plain\\dangling.txt"), LinkTestPath(L"real\\absent.txt")},
      {L"a hard link", LinkTestPath(L"plain\\hard.txt"), L""},
      {L"a folder", LinkTestPath(L"plain"), L""},
      {L"a missing folder", LinkTestPath(L"absent\\install.log"), L""},
  };
  for (const Case& c : cases) {
    InstallLog log;
    EXPECT_NE(log.Open(c.path), static_cast<DWORD>(ERROR_SUCCESS)) << c.label;
    EXPECT_FALSE(log.IsOpen()) << c.label;
    if (!c.created_elsewhere.empty()) EXPECT_FALSE(Exists(c.created_elsewhere)) << c.label;
  }
  EXPECT_EQ(avtest::ReadFileBytes(LinkTestPath(L"real\\target.txt")), "target");
  InstallLog log;
  EXPECT_EQ(log.Open(LinkTestPath(L"plain\\file-link.txt")),
            static_cast<DWORD>(ERROR_REPARSE_ATTRIBUTE_CONFLICT));
  EXPECT_EQ(log.Open(LinkTestPath(L"linked\\install.log")),
            static_cast<DWORD>(ERROR_REPARSE_ATTRIBUTE_CONFLICT));
}

TEST(InstallLog, CreatesThenAppendsAndHoldsItsFolder) {
  avtest::ScratchFolder scratch(L"install-log");
  const std::wstring path = scratch.File(L"install.log");
  {
    InstallLog log;
    ASSERT_EQ(log.Open(path), static_cast<DWORD>(ERROR_SUCCESS));
    log.Write(L"first run");
    // The folder is held: it cannot be renamed away while the log is open.
    EXPECT_FALSE(::MoveFileW(scratch.Path().c_str(), (scratch.Path() + L"-moved").c_str()));
  }
  {
    InstallLog log;
    ASSERT_EQ(log.Open(path), static_cast<DWORD>(ERROR_SUCCESS));
    log.Write(L"second run");
  }
  const std::string text = avtest::ReadFileBytes(path);
  EXPECT_NE(text.find("log opened: " + std::string(path.begin(), path.end())), std::string::npos)
      << text;
  // Each line carries the writer's process id after the time stamp.
  EXPECT_NE(text.find(" [" + std::to_string(::GetCurrentProcessId()) + "] first run\r\n"), std::string::npos)
      << text;
  EXPECT_LT(text.find("first run"), text.find("second run")) << text;
}

TEST(InstallLog, TwoWritersAppendWholeLinesToOneLog) {
  avtest::ScratchFolder scratch(L"install-log-shared");
  const std::wstring path = scratch.File(L"install.log");
  {
    InstallLog first, second;
    ASSERT_EQ(first.Open(path), static_cast<DWORD>(ERROR_SUCCESS));
    first.Write(L"first 1");
    ASSERT_EQ(second.Open(path), static_cast<DWORD>(ERROR_SUCCESS));
    second.Write(L"second 1");
    first.Write(L"first 2");
    second.Write(L"second 2");
  }
  const std::string text = avtest::ReadFileBytes(path);
  // Each line at the end of what was there: none overwrites another.
  size_t at = 0;
  for (const char* line : {"first 1", "log opened", "second 1", "first 2", "second 2"}) {
    const size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " after " << at << " in:\n" << text;
    at = found;
  }
}

TEST(InstallLog, AcceptsAnEightDotThreeFolder) {
  avtest::ScratchFolder scratch(L"install-log-long-name");
  wchar_t short_form[MAX_PATH];
  const DWORD length = ::GetShortPathNameW(scratch.Path().c_str(), short_form, MAX_PATH);
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
  InstallLog log;
  EXPECT_EQ(log.Open(std::wstring(short_form) + L"\\install.log"),
            static_cast<DWORD>(ERROR_SUCCESS));
  log.Write(L"through the short form");
  EXPECT_TRUE(Exists(scratch.File(L"install.log")));
}

// The place is judged by where the folder really is, before a byte is
// written: a short form leads to the same folder as its long form.
TEST(InstallLog, JudgesItsPlaceByTheFolderItReallyIsInBeforeWriting) {
  avtest::ScratchFolder scratch(L"install-log-place-long-name");
  ASSERT_TRUE(avtest::WriteFileBytes(scratch.File(L"engine.dll"), "engine"));
  wchar_t short_form[MAX_PATH];
  const DWORD length = ::GetShortPathNameW(scratch.Path().c_str(), short_form, MAX_PATH);
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
  std::wstring lower = scratch.Path();
  for (wchar_t& c : lower) c = static_cast<wchar_t>(::towlower(c));
  const struct {
    const char* label;
    std::wstring path;
  } cases[] = {
      {"an existing file", scratch.File(L"engine.dll")},
      {"a new file", scratch.File(L"new.log")},
      {"through the short form", std::wstring(short_form) + L"\\engine.dll"},
      {"in other letter case", lower + L"\\engine.dll"},
  };
  for (const auto& c : cases) {
    std::wstring seen;
    InstallLog log;
    const DWORD error = log.Open(c.path, [&seen](const std::wstring& folder, const std::wstring&) {
      seen = folder;
      return static_cast<DWORD>(ERROR_BAD_PATHNAME);
    });
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_BAD_PATHNAME)) << c.label;
    EXPECT_FALSE(log.IsOpen()) << c.label;
    EXPECT_EQ(_wcsicmp(seen.c_str(), scratch.Path().c_str()), 0) << c.label;
  }
  EXPECT_EQ(avtest::ReadFileBytes(scratch.File(L"engine.dll")), "engine");
  EXPECT_FALSE(Exists(scratch.File(L"new.log")));
}

}  // namespace
