#include "platform/older_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The map as "key=value|key=value", in key order.
std::wstring Describe(const OptionMap& map) {
  std::wstring text;
  for (const auto& [key, value] : map) {
    if (!text.empty()) text += L'|';
    text += key + L'=' + value;
  }
  return text;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

struct ParseCase {
  const wchar_t* command_line;
  const wchar_t* expected;
};

TEST(ParseCommandLineTest, StoresRecognisedPairs) {
  const ParseCase cases[] = {
      {L"", L""},
      {L"\"C:\\Program Files\\Setup Dir\\installer.exe\" /S", L"/S=FALSE"},
      {L"installer.exe -US true -K word -X 'two words'", L"-K=word|-US=true|-X=two words"},
      {L"installer.exe /S -US true", L"/S=FALSE"},
      {L"installer.exe -us true", L"-us=true"},
      {L"installer.exe /s", L"/s=FALSE"},
      {L"installer.exe -K", L""},
      {L"installer.exe -X a'b c'd", L"-X=ab cd"},
      {L"installer.exe -X 'a b\" -K \"c d'", L"-K=c d|-X=a b"},
      {L"C:\\Bob's\\installer.exe /S", L""},
      {L"installer.exe -K one -K two", L"-K=two"},
      {L"installer.exe\t-K\tone", L""},
      {L"installer /S", L""},
      {L"installer -K one -X two", L""},
      {L"INSTALLER.EXE    -K   one  ", L"-K=one"},
      {L"installer.exe -K \"\" -X two", L"-K=-X"},
      {L"installer.exe -Z one -K two", L"-K=two"},
      {L"installer.exe -K \x00e9t\x00e9 -X \x00fcber", L"-K=\x00e9t\x00e9|-X=\x00fcber"},
      // The unattended options are ordinary tokens here and pair as any other.
      {L"installer.exe /QUIET /S", L""},
      {L"installer.exe /S FALSE /quiet", L"/S=FALSE"},
      {L"installer.exe /LOG C:\\a.log -K one", L"-K=one"},
  };
  for (const ParseCase& c : cases) {
    OptionMap map;
    EXPECT_EQ(1, ParseCommandLine(&map, c.command_line));
    EXPECT_EQ(std::wstring(c.expected), Describe(map)) << "command line: " << Narrow(c.command_line);
  }
}

TEST(ParseCommandLineTest, LeavesOverlongLineUnparsed) {
  const std::wstring filler(COMMAND_LINE_CAPACITY, L'a');
  OptionMap map;
  EXPECT_EQ(1, ParseCommandLine(&map, L"installer.exe -K one -X " + filler));
  EXPECT_TRUE(map.empty()) << Narrow(Describe(map));

  const std::wstring fits = L"installer.exe -K one -X ";
  ParseCommandLine(&map, fits + std::wstring(COMMAND_LINE_CAPACITY - 1 - fits.size(), L'b'));
  EXPECT_EQ(2u, map.size());
}

TEST(ParseCommandLineTest, NamesTheKeysThatHaveNoEffect) {
  const struct {
    const wchar_t* line;
    std::vector<std::wstring> unused;
  } cases[] = {
      {L"setup.exe /S x -US true -K a -X 'b c'", {}},
      {L"setup.exe /qn -us true /s", {L"/qn -us", L"true /s"}},
      {L"setup.exe -us true /s", {L"-us true", L"/s"}},
      {L"setup.exe /S -US true", {L"true"}},  // "/S" takes "-US" as its unused value
      {L"setup.exe -K", {L"-K"}},             // a key without a value
      {L"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(UnusedOptions(c.line), c.unused) << c.line;
}

TEST(ParseCommandLineTest, NamesTheKeysReadAsValues) {
  using Pairs = std::vector<std::pair<std::wstring, std::wstring>>;
  const struct {
    const wchar_t* line;
    Pairs taken;
  } cases[] = {
      // The order the help once showed: every key after "/S" shifts by one.
      {L"setup.exe /S -US true -K one -X two", {{L"/S", L"-US"}, {L"true", L"-K"}, {L"one", L"-X"}}},
      {L"setup.exe -US true -K one -X two /S", {}},
      {L"setup.exe /S x -K -x", {{L"-K", L"-x"}}},
      {L"setup.exe -X '/s'", {{L"-X", L"/s"}}},  // quotes do not make it less a key
      {L"setup.exe -K -KEY", {}},
      {L"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(KeysTakenAsValues(c.line), c.taken) << c.line;
}

TEST(NextTokenTest, EmptySourceContinuesWhereThePreviousCallStopped) {
  std::wstring token;
  EXPECT_EQ(1, NextToken(L"a  b", &token));
  EXPECT_EQ(L"a", token);
  token.clear();
  EXPECT_EQ(1, NextToken(L"", &token));  // the second blank
  EXPECT_EQ(L"", token);
  EXPECT_EQ(1, NextToken(L"", &token));
  EXPECT_EQ(L"b", token);
  token.clear();
  EXPECT_EQ(0, NextToken(L"", &token));
  EXPECT_EQ(1, NextToken(L"c", &token));  // a new source starts over
  EXPECT_EQ(L"c", token);
}

}  // namespace
