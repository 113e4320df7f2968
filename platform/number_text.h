// Numbers as text, written digit by digit: the C library's formatting
// functions would bring their whole wide printf machinery into the
// executable for these few uses.
#pragma once

#include <string>
#include <type_traits>

namespace av {

// `value` in decimal with a minus sign where negative, zero-padded to at
// least `min_digits` digits (as "%0*d" would write it).
template <typename Integer>
std::wstring DecimalText(Integer value, size_t min_digits = 1) {
  static_assert(std::is_integral_v<Integer>, "an integer");
  const bool negative = value < 0;
  // The magnitude, also of the most negative value of a signed type.
  unsigned long long left = negative ? 0ull - static_cast<unsigned long long>(value)
                                     : static_cast<unsigned long long>(value);
  std::wstring digits;
  do {
    digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + left % 10));
    left /= 10;
  } while (left != 0);
  if (digits.size() < min_digits) digits.insert(0, min_digits - digits.size(), L'0');
  return negative ? L"-" + digits : digits;
}

// `value` in upper-case hexadecimal, zero-padded to at least `min_digits`
// digits (as "%0*X" would write it).
inline std::wstring HexText(unsigned long long value, size_t min_digits = 1) {
  std::wstring digits;
  do {
    digits.insert(digits.begin(), L"0123456789ABCDEF"[value % 16]);
    value /= 16;
  } while (value != 0);
  if (digits.size() < min_digits) digits.insert(0, min_digits - digits.size(), L'0');
  return digits;
}

}  // namespace av
