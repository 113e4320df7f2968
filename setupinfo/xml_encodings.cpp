#include "setupinfo/xml_encodings.h"

#include <libxml/encoding.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

const XmlEncodingAlias kAliases[] = {
    {"cp720", 720}, {"dos-720", 720},
    {"cp850", 850}, {"ibm850", 850},
    {"cp852", 852}, {"ibm852", 852},
    {"cp862", 862}, {"dos-862", 862},
    {"cp866", 866}, {"ibm866", 866},
    {"cp874", 874}, {"dos-874", 874}, {"euctw", 874}, {"iso-8859-11", 874}, {"tis-620", 874},
    {"tis620", 874}, {"windows-874", 874},
    {"cp932", 932}, {"euc_jp", 932}, {"iso-ir-159", 932}, {"iso2022jp", 932}, {"ms932", 932},
    {"ms_kanji", 932}, {"shift-jis", 932}, {"shift_jis", 932}, {"sjis", 932}, {"windows-31j", 932},
    {"x0201", 932}, {"x0208", 932}, {"x0212", 932},
    {"chiness", 936}, {"cn-gb", 936}, {"gb2312", 936}, {"gb_2312-80", 936}, {"gbk", 936},
    {"iso-2022-cn", 936}, {"iso-ir-58", 936},
    {"cp949", 949}, {"euc-kr", 949}, {"euc_kr", 949}, {"euckr", 949}, {"iso-ir-149", 949},
    {"iso2022kr", 949}, {"korean", 949}, {"ks_c_5601", 949}, {"ks_c_5601-1987", 949},
    {"ks_c_5601-1989", 949}, {"ksc5601", 949}, {"ksc_5601", 949},
    {"big5", 950},
    {"unicode", 1200}, {"utf-16", 1200}, {"utf_16", 1200}, {"utf16", 1200},
    {"cp1250", 1250}, {"windows-1250", 1250},
    {"cp1251", 1251}, {"windows-1251", 1251},
    {"ansi_x3.4-1986", 1252}, {"ascii", 1252}, {"cp1252", 1252}, {"cp367", 1252}, {"cp819", 1252},
    {"ibm367", 1252}, {"ibm819", 1252}, {"iso-8859-1", 1252}, {"iso-ir-100", 1252},
    {"iso-ir-6", 1252}, {"iso_646.irv:1991", 1252}, {"iso_8859-1", 1252}, {"iso646-us", 1252},
    {"iso8859-1", 1252}, {"iso8859_1", 1252}, {"l1", 1252}, {"latin1", 1252}, {"us", 1252},
    {"us-ascii", 1252}, {"windows-1252", 1252},
    {"cp1253", 1253}, {"windows-1253", 1253},
    {"cp1254", 1254}, {"iso-8859-9", 1254}, {"iso-ir-148", 1254}, {"iso_8859-9", 1254},
    {"iso8859-9", 1254}, {"iso8859_9", 1254}, {"l5", 1254}, {"latin5", 1254},
    {"windows-1254", 1254},
    {"cp1255", 1255}, {"logical", 1255}, {"windows-1255", 1255},
    {"cp1256", 1256}, {"windows-1256", 1256},
    {"cp1257", 1257}, {"windows-1257", 1257},
    {"cp1258", 1258}, {"windows-1258", 1258},
    {"koi", 20866}, {"koi8-r", 20866}, {"koi8r", 20866},
    {"koi8-ru", 21866}, {"koi8-u", 21866}, {"koi8u", 21866},
    {"iso-8859-2", 28592}, {"iso-ir-101", 28592}, {"iso_8859-2", 28592}, {"iso8859-2", 28592},
    {"iso8859_2", 28592}, {"l2", 28592}, {"latin2", 28592},
    {"iso-8859-3", 28593}, {"iso-ir-109", 28593}, {"iso_8859-3", 28593}, {"iso8859-3", 28593},
    {"iso8859_3", 28593}, {"l3", 28593}, {"latin3", 28593},
    {"iso-8859-4", 28594}, {"iso-ir-110", 28594}, {"iso-ir-111", 28594}, {"iso_8859-4", 28594},
    {"iso8859-4", 28594}, {"iso8859_4", 28594}, {"l4", 28594}, {"latin4", 28594},
    {"cyrillic", 28595}, {"iso-8859-5", 28595}, {"iso-ir-144", 28595}, {"iso_8859-5", 28595},
    {"iso8859-5", 28595}, {"iso8859_5", 28595},
    {"arabic", 28596}, {"asmo-708", 28596}, {"ecma-114", 28596}, {"iso-8859-6", 28596},
    {"iso-ir-127", 28596}, {"iso_8859-6", 28596}, {"iso8859-6", 28596}, {"iso8859_6", 28596},
    {"ecma-118", 28597}, {"elot_928", 28597}, {"greek", 28597}, {"greek8", 28597},
    {"iso-8859-7", 28597}, {"iso-ir-126", 28597}, {"iso_8859-7", 28597}, {"iso8859-7", 28597},
    {"iso8859_7", 28597},
    {"hebrew", 28598}, {"iso-8859-8", 28598}, {"iso-ir-138", 28598}, {"iso_8859-8", 28598},
    {"iso8859-8", 28598}, {"iso8859_8", 28598}, {"visual", 28598},
    {"iso-8859-8-i", 38598},
    {"iso-2022-jp", 50220},
    {"iso-5022-kr", 50225},
    {"euc-jp", 51932}, {"eucjp", 51932},
    {"hz-gb-2312", 52936},
    {"utf-8", 65001}, {"utf_8", 65001}, {"utf8", 65001},
};

// How a code page's byte stream may be cut between two runs of input.
enum class Boundary {
  kAnyByte,     // one byte per character
  kLeadByte,    // one or two bytes; the system knows the lead bytes
  kEucJp,       // 0x8F starts three bytes, 0x8E and 0xA1-0xFE two
  kIso2022,     // escape sequences and SO/SI shift between sets of one or two bytes
  kHz,          // "~{" and "~}" shift between ASCII and pairs of GB 2312 bytes
  kUtf16Unit,   // UTF-16LE: whole code units, never between a surrogate pair
  kPassThrough  // UTF-8: handed on unchanged
};

bool IsStateful(Boundary boundary) { return boundary == Boundary::kIso2022 || boundary == Boundary::kHz; }

}  // namespace

// Where a stateful code page's byte stream stands: the escape sequences in
// force and the shift. Initial: ASCII in G0, nothing in G1, shifted in.
struct XmlShiftStateScope::State {
  UINT nCodePage = 0;
  std::string strG0;      // the sequence that designated G0; empty for ASCII
  std::string strG1;      // the sequence that designated G1; empty for none
  bool bShiftedOut = false;  // ISO-2022: after SO, before SI
  bool bHzGb = false;        // HZ: after "~{", before "~}"
};

namespace {

using ShiftState = XmlShiftStateScope::State;

constexpr unsigned char ESC = 0x1B;
constexpr unsigned char SO = 0x0E;
constexpr unsigned char SI = 0x0F;

thread_local XmlShiftStateScope* t_pInnermostScope = nullptr;

bool IsGraphic(unsigned char c) { return c >= 0x21 && c <= 0x7E; }

// The bytes that bring a converter from its initial state into `state`.
std::string StatePrefix(Boundary boundary, const ShiftState& state) {
  if (boundary == Boundary::kHz) return state.bHzGb ? "~{" : "";
  return state.strG0 + state.strG1 + (state.bShiftedOut ? "\x0E" : "");
}

// Length of the escape sequence at in[0] (ESC, up to three intermediate bytes
// 0x20-0x2F, a final byte 0x30-0x7E); 1 when ESC starts none, so that it
// stands alone; 0 when the sequence may still be completed by later bytes.
size_t EscapeLength(const unsigned char* in, size_t size) {
  for (size_t i = 1; i <= 4; ++i) {
    if (i >= size) return 0;
    if (in[i] >= 0x30 && in[i] <= 0x7E) return i + 1;
    if (in[i] < 0x20 || in[i] > 0x2F || i == 4) return 1;
  }
  return 1;
}

// Applies a complete escape sequence: "(" F and "$" F, "$(" F designate G0,
// ")" F and "$)" F designate G1; "(B" brings ASCII back. Others change nothing.
void Designate(const unsigned char* sequence, size_t length, ShiftState* state) {
  const std::string text(reinterpret_cast<const char*>(sequence), length);
  const std::string intermediates = text.substr(1, length - 2);
  if (intermediates == "(") {
    state->strG0 = text[length - 1] == 'B' ? std::string() : text;
  } else if (intermediates == "$" || intermediates == "$(") {
    state->strG0 = text;
  } else if (intermediates == ")" || intermediates == "$)") {
    state->strG1 = text;
  }
}

// True when the set in use takes its graphic characters in pairs.
bool IsDoubleByteSet(const ShiftState& state) {
  const std::string& set = state.bShiftedOut ? state.strG1 : state.strG0;
  return set.size() >= 3 && set[1] == '$';
}

// In a double-byte set a graphic byte pairs with a graphic byte after it;
// 0 when that byte has not come yet. The length functions below change the
// state only for a complete unit.
size_t PairLength(const unsigned char* in, size_t size) {
  if (size < 2) return 0;
  return IsGraphic(in[1]) ? 2 : 1;
}

size_t Iso2022Length(const unsigned char* in, size_t size, ShiftState* state) {
  switch (in[0]) {
    case ESC: {
      const size_t length = EscapeLength(in, size);
      if (length > 1) Designate(in, length, state);
      return length;
    }
    case SO:
      state->bShiftedOut = true;
      return 1;
    case SI:
      state->bShiftedOut = false;
      return 1;
    default:
      return IsDoubleByteSet(*state) && IsGraphic(in[0]) ? PairLength(in, size) : 1;
  }
}

size_t HzLength(const unsigned char* in, size_t size, ShiftState* state) {
  if (in[0] == '~') {
    if (size < 2) return 0;
    if (!state->bHzGb) {
      if (in[1] == '{') state->bHzGb = true;
      // "~{", "~~", "~}" and "~" before a line end are one unit; any other "~" stands alone.
      return (in[1] == '{' || in[1] == '~' || in[1] == '}' || in[1] == '\n') ? 2 : 1;
    }
    if (in[1] == '}') {
      state->bHzGb = false;
      return 2;
    }
  }
  return state->bHzGb && IsGraphic(in[0]) ? PairLength(in, size) : 1;
}

// The part of in[0, size) that ends on a character boundary; for the
// stateful code pages read from *state, which is moved to that boundary.
size_t CompletePrefix(UINT code_page, Boundary boundary, const unsigned char* in, size_t size, ShiftState* state) {
  switch (boundary) {
    case Boundary::kAnyByte:
    case Boundary::kPassThrough:
      return size;
    case Boundary::kLeadByte:
    case Boundary::kEucJp: {
      size_t i = 0;
      while (i < size) {
        size_t length = 1;
        if (boundary == Boundary::kLeadByte) {
          if (::IsDBCSLeadByteEx(code_page, in[i])) length = 2;
        } else if (in[i] == 0x8F) {
          length = 3;
        } else if (in[i] == 0x8E || (in[i] >= 0xA1 && in[i] <= 0xFE)) {
          length = 2;
        }
        if (i + length > size) break;
        i += length;
      }
      return i;
    }
    case Boundary::kIso2022:
    case Boundary::kHz: {
      // A unit that is not complete yet (length 0) leaves the state alone.
      size_t i = 0;
      while (i < size) {
        const size_t length = boundary == Boundary::kHz ? HzLength(in + i, size - i, state)
                                                        : Iso2022Length(in + i, size - i, state);
        if (length == 0) break;
        i += length;
      }
      return i;
    }
    case Boundary::kUtf16Unit: {
      size_t even = size & ~static_cast<size_t>(1);
      if (even >= 2 && IS_HIGH_SURROGATE(in[even - 2] | (in[even - 1] << 8))) even -= 2;
      return even;
    }
  }
  return 0;
}

// Decodes `bytes` by the code page into UTF-16; false when the system lacks
// the code page. A run of shift sequences alone decodes to nothing.
bool DecodeToWide(UINT code_page, Boundary boundary, const std::string& bytes, std::wstring* wide) {
  wide->clear();
  if (bytes.empty()) return true;
  if (boundary == Boundary::kUtf16Unit) {
    wide->resize(bytes.size() / 2);
    for (size_t i = 0; i < wide->size(); ++i) {
      (*wide)[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return true;
  }
  const XmlDecoderSystem& system = GetXmlDecoderSystem();
  const int size = static_cast<int>(bytes.size());
  const int length = system.multiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
  if (length <= 0) return length == 0 && system.isValidCodePage(code_page);
  wide->resize(length);
  system.multiByteToWideChar(code_page, 0, bytes.data(), size, wide->data(), length);
  return true;
}

bool WideToUtf8(const std::wstring& wide, std::string* utf8) {
  utf8->clear();
  if (wide.empty()) return true;
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
  if (length <= 0) return false;
  utf8->resize(length);
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8->data(), length, nullptr,
                        nullptr);
  return true;
}

// The shift state that runs of `code_page` continue from: the innermost
// scope's, started afresh when it last served another code page; null
// outside every scope.
ShiftState* KeptShiftState(UINT code_page) {
  XmlShiftStateScope* scope = XmlShiftStateScope::Current();
  if (scope == nullptr) return nullptr;
  ShiftState& state = scope->GetState();
  if (state.nCodePage != code_page) {
    state = ShiftState();
    state.nCodePage = code_page;
  }
  return &state;
}

// A libxml2 input function: converts as much of `in` as ends on a character
// boundary and fits into `out`; what is left stays in libxml2's raw buffer and
// comes back at the start of the next run. A stateful code page's run is
// decoded behind the sequences that restore the shift state where the last
// run ended. Returns the bytes written, or -2 when the code page cannot be
// decoded here.
int DecodeRun(UINT code_page, Boundary boundary, unsigned char* out, int* outlen, const unsigned char* in,
              int* inlen) {
  const size_t room = *outlen > 0 ? static_cast<size_t>(*outlen) : 0;
  const size_t available = *inlen > 0 ? static_cast<size_t>(*inlen) : 0;
  if (boundary == Boundary::kPassThrough) {
    const size_t copied = std::min(room, available);
    std::memcpy(out, in, copied);
    *inlen = *outlen = static_cast<int>(copied);
    return *outlen;
  }
  ShiftState* kept = IsStateful(boundary) ? KeptShiftState(code_page) : nullptr;
  const ShiftState start = kept != nullptr ? *kept : ShiftState();
  const std::string prefix = IsStateful(boundary) ? StatePrefix(boundary, start) : std::string();
  ShiftState end = start;
  size_t taken = CompletePrefix(code_page, boundary, in, available, &end);
  std::wstring wide;
  std::string utf8;
  for (;;) {
    const std::string bytes = taken > 0 ? prefix + std::string(reinterpret_cast<const char*>(in), taken) : "";
    if (!DecodeToWide(code_page, boundary, bytes, &wide) || !WideToUtf8(wide, &utf8)) {
      *inlen = *outlen = 0;
      return -2;
    }
    if (utf8.size() <= room) break;
    // No byte yields more than three UTF-8 bytes, so a third of the room
    // always fits; try the proportional share first.
    const size_t share = taken * room / utf8.size();
    end = start;
    taken = CompletePrefix(code_page, boundary, in, std::min(taken - 1, std::max(share, room / 3)), &end);
  }
  if (kept != nullptr) *kept = end;
  std::memcpy(out, utf8.data(), utf8.size());
  *inlen = static_cast<int>(taken);
  *outlen = static_cast<int>(utf8.size());
  return *outlen;
}

template <UINT kCodePage, Boundary kBoundary>
int DecodeCodePage(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  return DecodeRun(kCodePage, kBoundary, out, outlen, in, inlen);
}

struct CodePageDecoder {
  UINT nCodePage;
  xmlCharEncodingInputFunc pInput;
};

#define AV_DECODER(cp, boundary) {cp, &DecodeCodePage<cp, Boundary::boundary>}
const CodePageDecoder kDecoders[] = {
    AV_DECODER(720, kAnyByte),     AV_DECODER(850, kAnyByte),     AV_DECODER(852, kAnyByte),
    AV_DECODER(862, kAnyByte),     AV_DECODER(866, kAnyByte),     AV_DECODER(874, kAnyByte),
    AV_DECODER(932, kLeadByte),    AV_DECODER(936, kLeadByte),    AV_DECODER(949, kLeadByte),
    AV_DECODER(950, kLeadByte),    AV_DECODER(1200, kUtf16Unit),  AV_DECODER(1250, kAnyByte),
    AV_DECODER(1251, kAnyByte),    AV_DECODER(1252, kAnyByte),    AV_DECODER(1253, kAnyByte),
    AV_DECODER(1254, kAnyByte),    AV_DECODER(1255, kAnyByte),    AV_DECODER(1256, kAnyByte),
    AV_DECODER(1257, kAnyByte),    AV_DECODER(1258, kAnyByte),    AV_DECODER(20866, kAnyByte),
    AV_DECODER(28592, kAnyByte),   AV_DECODER(28593, kAnyByte),   AV_DECODER(28594, kAnyByte),
    AV_DECODER(28595, kAnyByte),   AV_DECODER(28596, kAnyByte),   AV_DECODER(28597, kAnyByte),
    AV_DECODER(28598, kAnyByte),   AV_DECODER(38598, kAnyByte),   AV_DECODER(50220, kIso2022),
    AV_DECODER(50225, kIso2022),   AV_DECODER(51932, kEucJp),     AV_DECODER(52936, kHz),
    AV_DECODER(65001, kPassThrough),
};
#undef AV_DECODER

std::string HandlerName(UINT code_page) { return "AV-CP" + std::to_string(code_page); }

// The parser reads these natively and never looks them up; leaving libxml2's
// own meaning of them in place keeps its UTF-8 and UTF-16 handling intact.
bool IsNativeName(const char* name) {
  return std::strcmp(name, "utf-8") == 0 || std::strcmp(name, "utf8") == 0 ||
         std::strcmp(name, "utf-16") == 0 || std::strcmp(name, "utf16") == 0;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool NameEquals(const char* table_name, const char* name) {
  for (; *table_name != '\0' && *name != '\0'; ++table_name, ++name) {
    if (*table_name != LowerAscii(*name)) return false;
  }
  return *table_name == *name;
}

}  // namespace

XmlDecoderSystem& GetXmlDecoderSystem() {
  static XmlDecoderSystem system;
  return system;
}

XmlShiftStateScope::XmlShiftStateScope() : state_(new State()), previous_(t_pInnermostScope) {
  t_pInnermostScope = this;
}

XmlShiftStateScope::~XmlShiftStateScope() { t_pInnermostScope = previous_; }

XmlShiftStateScope* XmlShiftStateScope::Current() { return t_pInnermostScope; }

const XmlEncodingAlias* GetXmlEncodingAliases(size_t* count) {
  *count = sizeof(kAliases) / sizeof(kAliases[0]);
  return kAliases;
}

UINT FindXmlEncodingCodePage(const char* name) {
  if (name == nullptr) return 0;
  for (const XmlEncodingAlias& alias : kAliases) {
    if (NameEquals(alias.pszName, name)) return alias.nCodePage;
  }
  return 0;
}

bool HasXmlEncodingDecoder(UINT code_page) {
  return std::any_of(std::begin(kDecoders), std::end(kDecoders),
                     [code_page](const CodePageDecoder& d) { return d.nCodePage == code_page; });
}

bool IsAcceptedXmlEncoding(const char* name) { return HasXmlEncodingDecoder(FindXmlEncodingCodePage(name)); }

void RegisterXmlEncodings() {
  xmlInitParser();
  // Aliases and handlers go together; xmlCleanupParser drops both.
  if (xmlGetEncodingAlias("euc-kr") != nullptr) return;
  for (const CodePageDecoder& decoder : kDecoders) {
    const std::string name = HandlerName(decoder.nCodePage);
    if (xmlFindCharEncodingHandler(name.c_str()) == nullptr) {
      xmlNewCharEncodingHandler(name.c_str(), decoder.pInput, nullptr);
    }
  }
  for (const XmlEncodingAlias& alias : kAliases) {
    if (!HasXmlEncodingDecoder(alias.nCodePage) || IsNativeName(alias.pszName)) continue;
    xmlAddEncodingAlias(HandlerName(alias.nCodePage).c_str(), alias.pszName);
  }
}
