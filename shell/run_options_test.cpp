#include "shell/run_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system_arguments.h"
#include "platform/older_options.h"

namespace {

std::string NarrowLine(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The older options that the line left for their tokenizer, "key=value|...".
std::wstring OlderOptions(const RunOptions& run) {
  std::wstring text;
  for (const auto& [key, value] : run.olderOptions) text += (text.empty() ? L"" : L"|") + key + L'=' + value;
  return text;
}

TEST(ReadRunOptionsTest, ReadsTheUnattendedOptionsByTheSystemsRules) {
  struct Case {
    const wchar_t* line;
    bool quiet;
    const wchar_t* log;
    int ask_user;
    const wchar_t* older;
  };
  const Case cases[] = {
      {L"setup.exe", false, L"", 1, L""},
      {L"setup.exe /quiet", true, L"", 1, L""},
      {L"\"C:\\Program Files\\setup.exe\" \"/QUIET\"", true, L"", 1, L""},
      {L"setup.exe /QUIETLY", false, L"", 1, L""},
      // An apostrophe is part of the path, and the options after it still count.
      {L"setup.exe /QUIET /LOG \"C:\\users\\O'Brien\\install.log\" -US TRUE -K one -X TWO", true,
       L"C:\\users\\O'Brien\\install.log", 1, L"-K=one|-US=TRUE|-X=TWO"},
      {L"setup.exe /log C:\\users\\O'Brien\\install.log -US true", false, L"C:\\users\\O'Brien\\install.log", 1,
       L"-US=true"},
      // Taken out before the older options pair up: "/S" keeps its meaning.
      {L"setup.exe /S /QUIET", true, L"", 0, L"/S=FALSE"},
      {L"setup.exe /QUIET /S x -K one", true, L"", 0, L"-K=one|/S=FALSE"},
      {L"setup.exe -K one /LOG C:\\a.log -X two", false, L"C:\\a.log", 1, L"-K=one|-X=two"},
  };
  for (const Case& c : cases) {
    const RunOptions run = ReadRunOptions(c.line);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), run.dwError) << NarrowLine(c.line);
    EXPECT_EQ(c.quiet, run.bQuiet) << NarrowLine(c.line);
    EXPECT_EQ(std::wstring(c.log), run.strLogPath) << NarrowLine(c.line);
    EXPECT_EQ(c.ask_user, run.bAskUser) << NarrowLine(c.line);
    EXPECT_EQ(std::wstring(c.older), OlderOptions(run)) << NarrowLine(c.line);
  }
}

TEST(ReadRunOptionsTest, ReadsPassiveAndHelpAndNamesWhatHasNoEffect) {
  struct Case {
    const wchar_t* line;
    bool passive;
    bool help;
    std::vector<std::wstring> unused;
  };
  const Case cases[] = {
      {L"setup.exe /passive /LOG C:\a.log", true, false, {}},
      {L"setup.exe /?", false, true, {}},
      {L"setup.exe -h", false, true, {}},
      {L"setup.exe /Help /QUIET", false, true, {}},
      {L"setup.exe -HELP", false, true, {}},
      {L"setup.exe /hh", false, false, {L"/hh"}},
      // A packager's guesses are named; "/S" keeps its meaning, pairs and all.
      {L"setup.exe /qn /norestart /S x", false, false, {L"/qn /norestart"}},
      {L"setup.exe /PASSIVE -us true", true, false, {L"-us true"}},
      // "/QUIET" wins over "/PASSIVE", in either order and any letter case.
      {L"setup.exe /passive /Quiet", false, false, {}},
      {L"setup.exe /QUIET /PASSIVE /?", false, true, {}},
  };
  for (const Case& c : cases) {
    const RunOptions run = ReadRunOptions(c.line);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), run.dwError) << NarrowLine(c.line);
    EXPECT_EQ(c.passive, run.bPassive) << NarrowLine(c.line);
    EXPECT_EQ(c.help, run.bHelp) << NarrowLine(c.line);
    EXPECT_EQ(c.unused, run.unusedOptions) << NarrowLine(c.line);
  }
}

TEST(ReadRunOptionsTest, ALongLineStaysQuietAndRefusesOnlyWhatItCannotRead) {
  const std::wstring long_path = L"C:\\logs\\" + std::wstring(3000, L'l') + L".log";
  // Nothing for the older tokenizer: the long log path is read and used.
  RunOptions run = ReadRunOptions(L"setup.exe /QUIET /LOG " + long_path);
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), run.dwError);
  EXPECT_TRUE(run.bQuiet);
  EXPECT_EQ(long_path, run.strLogPath);

  // Older options in a line their tokenizer cannot hold are refused, never dropped.
  run = ReadRunOptions(L"setup.exe /QUIET -US TRUE -K " + std::wstring(3000, L'k'));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_COMMAND_LINE), run.dwError);
  EXPECT_TRUE(run.bQuiet);

  run = ReadRunOptions(L"setup.exe /QUIET /LOG");
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_COMMAND_LINE), run.dwError);
  EXPECT_TRUE(run.bQuiet);

  // Two logs: neither is written, as which one was meant is not known.
  run = ReadRunOptions(L"setup.exe /QUIET /LOG C:\\a.log /log C:\\b.log");
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_COMMAND_LINE), run.dwError);
  EXPECT_EQ(std::wstring(), run.strLogPath);

  run = ReadRunOptions(L"setup.exe /QUIET " + std::wstring(COMMAND_LINE_MAX_CHARS, L'x'));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_COMMAND_LINE), run.dwError);
  EXPECT_TRUE(run.bQuiet) << "a line that cannot be split still keeps its window closed";
}

TEST(ReadRunOptionsTest, NamesOlderKeysReadAsValuesOnceTheSwitchesAreOut) {
  using Pairs = std::vector<std::pair<std::wstring, std::wstring>>;
  const struct {
    const wchar_t* line;
    int ask_user;
    Pairs taken;
  } cases[] = {
      {L"setup.exe /QUIET /S -US true -K one -X two", 0, {{L"/S", L"-US"}, {L"true", L"-K"}, {L"one", L"-X"}}},
      // The order the help shows: "/S" last takes an empty value.
      {L"setup.exe /QUIET -US true -K one -X two /S", 0, {}},
      {L"setup.exe /S /LOG C:\\a.log -US true", 0, {{L"/S", L"-US"}}},
  };
  for (const auto& c : cases) {
    const RunOptions run = ReadRunOptions(c.line);
    EXPECT_EQ(c.ask_user, run.bAskUser) << NarrowLine(c.line);
    EXPECT_EQ(c.taken, run.keysTakenAsValues) << NarrowLine(c.line);
  }
  const RunOptions help_order = ReadRunOptions(L"setup.exe /QUIET -US true -K one -X two /S");
  EXPECT_TRUE(help_order.shortcuts.bRefresh);
}

}  // namespace
