#include "platform/error_text.h"

#include <gtest/gtest.h>

namespace {

TEST(GetErrorText, SystemTextWithoutLineBreak) {
  const std::wstring text = GetErrorText(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text, L"Unknown error.");
  EXPECT_EQ(text.find_first_of(L"\r\n"), std::wstring::npos);
  // The same text the system gives, less its line break.
  wchar_t raw[512];
  const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, ERROR_FILE_NOT_FOUND, 0, raw, 512, nullptr);
  ASSERT_GT(length, 2u);
  EXPECT_EQ(text, std::wstring(raw, length - 2));
}

TEST(GetErrorText, CodeWithoutTextIsUnknown) {
  EXPECT_EQ(GetErrorText(0x2000FFFF), L"Unknown error.");
}

}  // namespace
