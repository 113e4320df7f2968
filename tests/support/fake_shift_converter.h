// A stand-in for the system's converters of the stateful code pages, which
// Wine lacks: ISO-2022-JP (50220), ISO-2022-KR (50225) and HZ (52936). Like
// the system's, each call starts in the initial state (ASCII, nothing in
// G1, shifted in), so text that a decoder hands over in runs comes out right
// only if the decoder restores the shift state in front of every run.
//
// What the fake gives: escape sequences and shifts decode to nothing; ASCII
// and the JIS-Roman set ("ESC ( J") give the byte's own character; the
// katakana set ("ESC ( I", or SO with nothing in G1) gives U+FF61 onwards;
// another one-byte set gives U+2400 plus the byte; a pair of graphic bytes
// (0x21-0x7E) in a two-byte set gives U+AC00 (final byte "C") or U+4E00 plus
// 94 * (first - 0x21) + (second - 0x21); a graphic byte without a partner
// and a byte of 0x80 or more give U+FFFD.
#pragma once

#include <windows.h>

#include <string>

#include "setupinfo/xml_encodings.h"

namespace avtest {

namespace fake_shift {

enum class SetKind { kAscii, kKatakana, kOtherSingle, kDouble };

struct CharacterSet {
  SetKind kind = SetKind::kAscii;
  wchar_t base = 0x4E00;  // first character of a two-byte set
};

inline bool IsGraphic(unsigned char c) { return c >= 0x21 && c <= 0x7E; }

inline wchar_t Single(const CharacterSet& set, unsigned char c) {
  if (c >= 0x80) return 0xFFFD;
  if (!IsGraphic(c)) return c;
  switch (set.kind) {
    case SetKind::kKatakana:
      return c <= 0x5F ? static_cast<wchar_t>(0xFF61 + c - 0x21) : 0xFFFD;
    case SetKind::kOtherSingle:
      return static_cast<wchar_t>(0x2400 + c);
    default:
      return c;
  }
}

inline wchar_t Pair(const CharacterSet& set, unsigned char first, unsigned char second) {
  return static_cast<wchar_t>(set.base + 94 * (first - 0x21) + (second - 0x21));
}

// Reads the text in a set at bytes[*i]: a pair or one byte.
inline void ReadCharacter(const CharacterSet& set, const unsigned char* bytes, size_t size, size_t* i,
                          std::wstring* text) {
  const unsigned char c = bytes[*i];
  if (set.kind == SetKind::kDouble && IsGraphic(c)) {
    if (*i + 1 < size && IsGraphic(bytes[*i + 1])) {
      *text += Pair(set, c, bytes[*i + 1]);
      *i += 2;
      return;
    }
    *text += static_cast<wchar_t>(0xFFFD);
    ++*i;
    return;
  }
  *text += Single(set, c);
  ++*i;
}

inline std::wstring DecodeIso2022(const unsigned char* bytes, size_t size) {
  std::wstring text;
  CharacterSet g0;
  CharacterSet g1;
  bool g1_designated = false;
  bool shifted_out = false;
  for (size_t i = 0; i < size;) {
    const unsigned char c = bytes[i];
    if (c == 0x0E || c == 0x0F) {
      shifted_out = c == 0x0E;
      ++i;
      continue;
    }
    if (c == 0x1B) {
      std::string intermediates;
      size_t k = i + 1;
      while (k < size && bytes[k] >= 0x20 && bytes[k] <= 0x2F && intermediates.size() < 3) {
        intermediates += static_cast<char>(bytes[k++]);
      }
      if (k >= size || bytes[k] < 0x30 || bytes[k] > 0x7E) {
        text += static_cast<wchar_t>(0xFFFD);  // not an escape sequence: ESC stands alone
        ++i;
        continue;
      }
      const unsigned char final_byte = bytes[k];
      CharacterSet set;
      set.base = final_byte == 'C' ? 0xAC00 : 0x4E00;
      if (intermediates == "(") {
        set.kind = final_byte == 'B' || final_byte == 'J'
                       ? SetKind::kAscii
                       : (final_byte == 'I' ? SetKind::kKatakana : SetKind::kOtherSingle);
        g0 = set;
      } else if (intermediates == "$" || intermediates == "$(") {
        set.kind = SetKind::kDouble;
        g0 = set;
      } else if (intermediates == ")" || intermediates == "$)") {
        set.kind = intermediates == ")" ? (final_byte == 'I' ? SetKind::kKatakana : SetKind::kOtherSingle)
                                        : SetKind::kDouble;
        g1 = set;
        g1_designated = true;
      }
      i = k + 1;
      continue;
    }
    CharacterSet katakana;
    katakana.kind = SetKind::kKatakana;
    ReadCharacter(shifted_out ? (g1_designated ? g1 : katakana) : g0, bytes, size, &i, &text);
  }
  return text;
}

inline std::wstring DecodeHz(const unsigned char* bytes, size_t size) {
  std::wstring text;
  CharacterSet gb;
  gb.kind = SetKind::kDouble;
  bool in_gb = false;
  for (size_t i = 0; i < size;) {
    const unsigned char c = bytes[i];
    const unsigned char next = i + 1 < size ? bytes[i + 1] : 0;
    if (c == '~' && !in_gb) {
      if (next == '{') in_gb = true;
      if (next == '~') text += L'~';
      if (next == '{' || next == '~' || next == '}' || next == '\n') {
        i += 2;
      } else {
        text += L'~';
        ++i;
      }
      continue;
    }
    if (c == '~' && in_gb && next == '}') {
      in_gb = false;
      i += 2;
      continue;
    }
    if (in_gb) {
      ReadCharacter(gb, bytes, size, &i, &text);
    } else {
      text += Single(CharacterSet(), c);
      ++i;
    }
  }
  return text;
}

inline bool IsFakedCodePage(UINT code_page) { return code_page == 50220 || code_page == 50225 || code_page == 52936; }

inline int WINAPI MultiByteToWideChar(UINT code_page, DWORD flags, LPCCH bytes, int size, LPWSTR wide,
                                      int capacity) {
  if (!IsFakedCodePage(code_page)) return ::MultiByteToWideChar(code_page, flags, bytes, size, wide, capacity);
  const auto* in = reinterpret_cast<const unsigned char*>(bytes);
  const size_t length = size < 0 ? std::string(bytes).size() + 1 : static_cast<size_t>(size);
  const std::wstring text = code_page == 52936 ? DecodeHz(in, length) : DecodeIso2022(in, length);
  if (capacity == 0) return static_cast<int>(text.size());
  if (capacity < static_cast<int>(text.size())) {
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  text.copy(wide, text.size());
  return static_cast<int>(text.size());
}

inline BOOL WINAPI IsValidCodePage(UINT code_page) {
  return IsFakedCodePage(code_page) || ::IsValidCodePage(code_page);
}

}  // namespace fake_shift

// Puts the fake in place of the system's converters for the decoders while
// it lives; the other code pages still go to the system.
class ScopedFakeShiftConverter {
 public:
  ScopedFakeShiftConverter() : saved_(GetXmlDecoderSystem()) {
    GetXmlDecoderSystem().multiByteToWideChar = fake_shift::MultiByteToWideChar;
    GetXmlDecoderSystem().isValidCodePage = fake_shift::IsValidCodePage;
  }
  ~ScopedFakeShiftConverter() { GetXmlDecoderSystem() = saved_; }
  ScopedFakeShiftConverter(const ScopedFakeShiftConverter&) = delete;
  ScopedFakeShiftConverter& operator=(const ScopedFakeShiftConverter&) = delete;

 private:
  XmlDecoderSystem saved_;
};

}  // namespace avtest
