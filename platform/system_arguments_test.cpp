#include "platform/system_arguments.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string NarrowArgument(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The arguments as "text@begin-end|...".
std::wstring DescribeArguments(const std::vector<CommandArgument>& arguments) {
  std::wstring text;
  for (const CommandArgument& argument : arguments) {
    if (!text.empty()) text += L'|';
    text += argument.strText + L'@' + std::to_wstring(argument.nBegin) + L'-' + std::to_wstring(argument.nEnd);
  }
  return text;
}

TEST(SplitCommandArgumentsTest, FindsTheSystemsArgumentsAndWhereTheyStand) {
  struct Case {
    const wchar_t* line;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"setup.exe", L"setup.exe@0-9"},
      {L"\"C:\\Program Files\\setup.exe\" /QUIET", L"C:\\Program Files\\setup.exe@0-28|/QUIET@29-35"},
      // Only double quotes group: an apostrophe is a letter.
      {L"setup.exe /LOG \"C:\\users\\O'Brien\\a.log\" -K x",
       L"setup.exe@0-9|/LOG@10-14|C:\\users\\O'Brien\\a.log@15-39|-K@40-42|x@43-44"},
      {L"setup.exe /LOG C:\\users\\O'Brien\\a.log", L"setup.exe@0-9|/LOG@10-14|C:\\users\\O'Brien\\a.log@15-37"},
      {L"setup.exe\t-X  'a b'", L"setup.exe@0-9|-X@10-12|'a@14-16|b'@17-19"},
      {L"setup.exe a\\\"b \"c d\"e", L"setup.exe@0-9|a\"b@10-14|c de@15-21"},
      // Three quotes in a row inside quotes: a literal quote, still quoted.
      {L"setup.exe \"a\"\"\"b c\"", L"setup.exe@0-9|a\"b c@10-19"},
      {L"setup.exe \"unclosed /QUIET", L"setup.exe@0-9|unclosed /QUIET@10-26"},
      {L"setup.exe  ", L"setup.exe@0-9"},
  };
  for (const Case& c : cases) {
    std::vector<CommandArgument> arguments;
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), SplitCommandArguments(c.line, &arguments)) << NarrowArgument(c.line);
    EXPECT_EQ(std::wstring(c.expected), DescribeArguments(arguments)) << "line: " << NarrowArgument(c.line);
  }
}

TEST(SplitCommandArgumentsTest, RefusesALineLongerThanTheSystemPasses) {
  std::vector<CommandArgument> arguments;
  const std::wstring longest = L"setup.exe " + std::wstring(COMMAND_LINE_MAX_CHARS - 10, L'a');
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), SplitCommandArguments(longest, &arguments));
  EXPECT_EQ(2u, arguments.size());
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_COMMAND_LINE), SplitCommandArguments(longest + L"a", &arguments));
  EXPECT_TRUE(arguments.empty());
}

}  // namespace
