#include "platform/number_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace {

// The texts printf's "%d", "%0*u" and "%0*X" write for the same values.
TEST(NumberText, WritesWhatPrintfWrites) {
  EXPECT_EQ(av::DecimalText(0), L"0");
  EXPECT_EQ(av::DecimalText(1603), L"1603");
  EXPECT_EQ(av::DecimalText(-5), L"-5");
  EXPECT_EQ(av::DecimalText(INT_MIN), L"-2147483648");
  EXPECT_EQ(av::DecimalText(static_cast<int>(0x80070005u)), L"-2147024891");
  EXPECT_EQ(av::DecimalText(UINT64_MAX), L"18446744073709551615");
  EXPECT_EQ(av::DecimalText(7, 2), L"07");
  EXPECT_EQ(av::DecimalText(2026, 4), L"2026");
  EXPECT_EQ(av::DecimalText(123, 2), L"123");
  EXPECT_EQ(av::HexText(0, 4), L"0000");
  EXPECT_EQ(av::HexText(0xDB947EA9u, 8), L"DB947EA9");
  EXPECT_EQ(av::HexText(0x298, 8), L"00000298");
  EXPECT_EQ(av::HexText(0x12345, 4), L"12345");
}

}  // namespace
