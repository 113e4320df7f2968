#include "setupinfo/xml_encodings.h"

#include <gtest/gtest.h>
#include <libxml/encoding.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/fake_shift_converter.h"
#include "setupinfo/vu_xml.h"
#include "setupinfo/xml_reader.h"
#include "setupinfo/xml_test_support.h"
#include "tests/support/test_paths.h"

namespace {

using avtest::CodeUnits;

// A text in the script of each code page, which that code page can hold.
struct CodePageSample {
  UINT nCodePage;
  const wchar_t* pszText;
};
const CodePageSample SAMPLES[] = {
    {720, L"\x0627\x0644\x0639"},  {850, L"\x00e9\x00c7\x00f1"},  {852, L"\x0142\x0119\x0105"},
    {862, L"\x05e9\x05dc\x05d5"},  {866, L"\x041f\x0440\x0438"},  {874, L"\x0e44\x0e17\x0e22"},
    {932, L"\x65e5\x672c\x8a9e"},  {936, L"\x4e2d\x6587"},        {949, L"\xd55c\xae00\xb620"},
    {950, L"\x4e2d\x6587"},        {1200, L"\xd55c\x00e9"},       {1250, L"\x0142\x0165"},
    {1251, L"\x041f\x0440"},       {1252, L"\x20ac\x00e9"},       {1253, L"\x03b1\x03b2"},
    {1254, L"\x011f\x015f"},       {1255, L"\x05e9\x05dc"},       {1256, L"\x0627\x0644"},
    {1257, L"\x0101\x0117"},       {1258, L"\x0103\x01b0"},       {20866, L"\x041f\x0440"},
    {28592, L"\x0142\x0165"},      {28593, L"\x0127\x011d"},      {28594, L"\x0101\x0138"},
    {28595, L"\x041f\x0440"},      {28596, L"\x0627\x0644"},      {28597, L"\x03b1\x03b2"},
    {28598, L"\x05e9\x05dc"},      {38598, L"\x05e9\x05dc"},      {50220, L"\x65e5\x672c"},
    {50225, L"\xd55c\xae00"},      {51932, L"\x65e5\x672c"},      {52936, L"\x4e2d\x6587"},
    {65001, L"\xd55c\x00e9"},
};

const wchar_t* SampleFor(UINT code_page) {
  for (const CodePageSample& sample : SAMPLES) {
    if (sample.nCodePage == code_page) return sample.pszText;
  }
  return nullptr;
}

std::string Utf16Bytes(const std::wstring& text) {
  std::string bytes;
  for (const wchar_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// `text` in `code_page`; false when the system cannot encode it exactly.
bool Encode(UINT code_page, const std::wstring& text, std::string* bytes) {
  if (code_page == 1200) {
    *bytes = Utf16Bytes(text);
    return true;
  }
  const int size = ::WideCharToMultiByte(code_page, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return false;
  std::string encoded(size, '\0');
  ::WideCharToMultiByte(code_page, 0, text.c_str(), -1, encoded.data(), size, nullptr, nullptr);
  encoded.resize(size - 1);
  // Read back: a code page that lost a character would not round-trip.
  std::wstring back(encoded.size() + 1, L'\0');
  const int length = ::MultiByteToWideChar(code_page, 0, encoded.data(), static_cast<int>(encoded.size()),
                                           back.data(), static_cast<int>(back.size()));
  back.resize(length > 0 ? length : 0);
  *bytes = encoded;
  return back == text;
}

// A document declaring `name` whose only entry's "id" is `id_bytes`.
std::string Document(const std::string& name, const std::string& id_bytes) {
  return "<?xml version=\"1.0\" encoding=\"" + name + "\"?>\n<arventium><shortcuts>\n<shortcut id=\"" +
         id_bytes + "\"/>\n</shortcuts></arventium>\n";
}

// The "id" of the first entry of a document, or an error text.
struct ReadResult {
  bool bLoaded = false;
  std::wstring strId;
  std::string strError;
};

ReadResult ReadDocument(const std::string& bytes) {
  avtest::ScratchFolder folder(L"xmlenc");
  const std::wstring path = folder.File(L"doc.xml");
  EXPECT_TRUE(avtest::WriteFileBytes(path, bytes));
  ReadResult result;
  xmlDocPtr document = ReadXmlDocument(avtest::Utf8(path), &result.strError);
  if (document != nullptr) xmlFreeDoc(document);
  Vu_Xml xml;
  result.bLoaded = xml.Load(path);
  if (result.bLoaded && xml.FindFirstElement(L"shortcut") != nullptr) result.strId = xml.GetAttribute(L"id");
  return result;
}

// Names that XML's grammar for encoding names admits ([A-Za-z][A-Za-z0-9._-]*).
bool IsXmlEncodingName(const char* name) {
  if (!std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  for (const char* p = name; *p != '\0'; ++p) {
    if (!std::isalnum(static_cast<unsigned char>(*p)) && std::strchr("._-", *p) == nullptr) return false;
  }
  return true;
}

class EncodingNameTest : public ::testing::TestWithParam<XmlEncodingAlias> {};

TEST_P(EncodingNameTest, DecodesByItsCodePageOrIsRefused) {
  const XmlEncodingAlias alias = GetParam();
  RegisterXmlEncodings();
  ASSERT_EQ(alias.nCodePage, FindXmlEncodingCodePage(alias.pszName));
  if (!HasXmlEncodingDecoder(alias.nCodePage)) {
    const ReadResult result = ReadDocument(Document(alias.pszName, "x"));
    EXPECT_FALSE(result.bLoaded);
    EXPECT_EQ(std::string("Unsupported encoding ") + alias.pszName + "\n", result.strError);
    return;
  }
  if (alias.nCodePage != 1200 && alias.nCodePage != 65001 && !::IsValidCodePage(alias.nCodePage)) {
    GTEST_SKIP() << "code page " << alias.nCodePage << " is not implemented by this system";
  }
  const std::wstring sample = SampleFor(alias.nCodePage);
  std::string encoded;
  ASSERT_TRUE(Encode(alias.nCodePage, sample, &encoded)) << "code page " << alias.nCodePage;

  if (!IsXmlEncodingName(alias.pszName)) {
    // No document can declare it; its handler is still found under the name.
    xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(alias.pszName);
    ASSERT_NE(nullptr, handler);
    std::vector<unsigned char> out(encoded.size() * 4 + 4);
    int out_length = static_cast<int>(out.size());
    int in_length = static_cast<int>(encoded.size());
    ASSERT_LE(0, handler->input(out.data(), &out_length,
                                reinterpret_cast<const unsigned char*>(encoded.data()), &in_length));
    EXPECT_EQ(avtest::Utf8(sample), std::string(out.begin(), out.begin() + out_length));
    return;
  }
  std::string document;
  if (alias.nCodePage == 1200) {
    document = "\xFF\xFE" + Utf16Bytes(std::wstring(L"<?xml version=\"1.0\" encoding=\"") +
                                       std::wstring(alias.pszName, alias.pszName + std::strlen(alias.pszName)) +
                                       L"\"?><arventium><shortcut id=\"" + sample + L"\"/></arventium>");
  } else {
    document = Document(alias.pszName, encoded);
  }
  const ReadResult result = ReadDocument(document);
  ASSERT_TRUE(result.bLoaded) << result.strError;
  EXPECT_EQ(CodeUnits(sample), CodeUnits(result.strId));
}

std::vector<XmlEncodingAlias> AllAliases() {
  size_t count = 0;
  const XmlEncodingAlias* aliases = GetXmlEncodingAliases(&count);
  return std::vector<XmlEncodingAlias>(aliases, aliases + count);
}

std::string AliasTestName(const ::testing::TestParamInfo<XmlEncodingAlias>& info) {
  std::string name = std::to_string(info.param.nCodePage) + "_";
  for (const char* p = info.param.pszName; *p != '\0'; ++p) {
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(AllNames, EncodingNameTest, ::testing::ValuesIn(AllAliases()), AliasTestName);

TEST(EncodingTableTest, Holds165NamesOf162WithDecoder) {
  size_t count = 0;
  const XmlEncodingAlias* aliases = GetXmlEncodingAliases(&count);
  size_t decodable = 0;
  for (size_t i = 0; i < count; ++i) decodable += HasXmlEncodingDecoder(aliases[i].nCodePage) ? 1 : 0;
  EXPECT_EQ(165u, count);
  EXPECT_EQ(162u, decodable);
  EXPECT_EQ(949u, FindXmlEncodingCodePage("KS_C_5601-1987"));
  EXPECT_EQ(0u, FindXmlEncodingCodePage("ks-c-5601-1987"));
}

struct DocumentCase {
  const char* pszDescription;
  std::string strDocument;
  const wchar_t* pszExpectedId;  // null: the document must be refused
  const char* pszExpectedError;
};

TEST(XmlEncodingTest, ReadsOrRefusesDocuments) {
  const std::string korean = "\xC7\xD1\xB1\xDB\x8C\x63";  // U+D55C U+AE00 in EUC-KR, U+B620 from the 949 extension
  std::string latin2_upper;
  for (int byte = 0xA0; byte <= 0xFF; ++byte) latin2_upper += static_cast<char>(byte);
  const DocumentCase cases[] = {
      {"euc-kr", Document("euc-kr", korean), L"\xd55c\xae00\xb620", ""},
      {"EUC-KR", Document("EUC-KR", korean), L"\xd55c\xae00\xb620", ""},
      {"ks_c_5601-1987", Document("ks_c_5601-1987", korean), L"\xd55c\xae00\xb620", ""},
      {"korean", Document("korean", korean), L"\xd55c\xae00\xb620", ""},
      {"0x80 as iso-8859-1", Document("iso-8859-1", "\x80"), L"\x20ac", ""},
      {"iso8859-1", Document("iso8859-1", "\xE9\x80"), L"\x00e9\x20ac", ""},
      {"iso_8859-5", Document("iso_8859-5", "\xBF\xE0"), L"\x041f\x0440", ""},
      {"utf_8", Document("utf_8", "\xED\x95\x9C"), L"\xd55c", ""},
      {"upper half of iso-8859-2", Document("iso-8859-2", latin2_upper),
       L"\x00a0\x0104\x02d8\x0141\x00a4\x013d\x015a\x00a7\x00a8\x0160\x015e\x0164\x0179\x00ad\x017d\x017b"
       L"\x00b0\x0105\x02db\x0142\x00b4\x013e\x015b\x02c7\x00b8\x0161\x015f\x0165\x017a\x02dd\x017e\x017c"
       L"\x0154\x00c1\x00c2\x0102\x00c4\x0139\x0106\x00c7\x010c\x00c9\x0118\x00cb\x011a\x00cd\x00ce\x010e"
       L"\x0110\x0143\x0147\x00d3\x00d4\x0150\x00d6\x00d7\x0158\x016e\x00da\x0170\x00dc\x00dd\x0162\x00df"
       L"\x0155\x00e1\x00e2\x0103\x00e4\x013a\x0107\x00e7\x010d\x00e9\x0119\x00eb\x011b\x00ed\x00ee\x010f"
       L"\x0111\x0144\x0148\x00f3\x00f4\x0151\x00f6\x00f7\x0159\x016f\x00fa\x0171\x00fc\x00fd\x0163\x02d9",
       ""},
      {"iso-2022-kr", Document("iso-2022-kr", "x"), nullptr, "Unsupported encoding iso-2022-kr\n"},
      {"koi8-u", Document("koi8-u", "x"), nullptr, "Unsupported encoding koi8-u\n"},
      {"name outside every table", Document("x-arventium", "x"), nullptr, "Unsupported encoding x-arventium\n"},
      {"name libxml2 knows but the table lacks", Document("ISO-LATIN-1", "x"), nullptr,
       "Unsupported encoding ISO-LATIN-1\n"},
      {"UTF-16 label on UTF-8 content", Document("UTF-16", "x"), nullptr,
       "Document labelled UTF-16 but has UTF-8 content\n"},
      {"UTF-8 without declaration", "<arventium><shortcut id=\"\xED\x95\x9C\"/></arventium>", L"\xd55c", ""},
  };
  for (const DocumentCase& c : cases) {
    const ReadResult result = ReadDocument(c.strDocument);
    if (c.pszExpectedId == nullptr) {
      EXPECT_FALSE(result.bLoaded) << c.pszDescription;
      EXPECT_EQ(std::string(c.pszExpectedError), result.strError) << c.pszDescription;
    } else {
      EXPECT_TRUE(result.bLoaded) << c.pszDescription << ": " << result.strError;
      EXPECT_EQ(CodeUnits(c.pszExpectedId), CodeUnits(result.strId)) << c.pszDescription;
    }
  }
}

TEST(XmlEncodingTest, CharacterSplitBetweenRunsDecodesAsOne) {
  RegisterXmlEncodings();
  xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler("euc-kr");
  ASSERT_NE(nullptr, handler);
  unsigned char out[32];
  const unsigned char first[] = {'A', 0xC7};
  int out_length = sizeof(out);
  int in_length = sizeof(first);
  handler->input(out, &out_length, first, &in_length);
  EXPECT_EQ(1, in_length) << "the lead byte must wait for its trail byte";
  EXPECT_EQ("A", std::string(out, out + out_length));

  const unsigned char second[] = {0xC7, 0xD1, 0x8C, 0x63};
  out_length = sizeof(out);
  in_length = sizeof(second);
  handler->input(out, &out_length, second, &in_length);
  EXPECT_EQ(4, in_length);
  EXPECT_EQ(avtest::Utf8(L"\xd55c\xb620"), std::string(out, out + out_length));
}

// Long documents cross every run boundary of the reader, at odd and even
// offsets, and need more room than libxml2 offers per input byte.
TEST(XmlEncodingTest, LongDocumentsDecodeWhole) {
  struct LongCase {
    const char* pszEncoding;
    std::string strUnit;  // bytes of one character
    std::wstring strCharacter;
    const char* pszPadding;
  };
  const LongCase cases[] = {
      {"euc-kr", "\xC7\xD1", L"\xd55c", ""},
      {"euc-kr", "\xC7\xD1", L"\xd55c", "a"},
      {"shift_jis", "\x93\xFA", L"\x65e5", "b"},
      {"windows-1252", "\x80", L"\x20ac", ""},
  };
  for (const LongCase& c : cases) {
    std::string entries;
    std::string id;
    std::wstring expected;
    for (int i = 0; i < 1000; ++i) {
      id += c.strUnit;
      expected += c.strCharacter;
    }
    for (int i = 0; i < 12; ++i) entries += std::string("<shortcut id=\"") + c.pszPadding + id + "\"/>\n";
    const std::string document = std::string("<?xml version=\"1.0\" encoding=\"") + c.pszEncoding +
                                 "\"?>\n<arventium><shortcuts>\n" + entries + "</shortcuts></arventium>\n";
    avtest::ScratchFolder folder(L"xmllong");
    ASSERT_TRUE(avtest::WriteFileBytes(folder.File(L"long.xml"), document));
    Vu_Xml xml;
    ASSERT_TRUE(xml.Load(folder.File(L"long.xml"))) << c.pszEncoding;
    const std::wstring padding(c.pszPadding, c.pszPadding + std::strlen(c.pszPadding));
    int found = 0;
    for (xmlNodePtr node = xml.FindFirstElement(L"shortcut"); node != nullptr;
         node = xml.FindNextElement(L"shortcut")) {
      EXPECT_TRUE(xml.GetAttribute(L"id") == padding + expected) << c.pszEncoding << " entry " << found;
      ++found;
    }
    EXPECT_EQ(12, found) << c.pszEncoding;
  }
}

// Feeds `bytes` to the decoder of `encoding` as libxml2 does, in runs of
// `run` bytes with `room` bytes of output per call: what a call leaves comes
// back in front of the next run. The whole document shares one shift state.
std::wstring DecodeInRuns(const char* encoding, const std::string& bytes, size_t run, size_t room) {
  xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(encoding);
  if (handler == nullptr) return L"(no decoder)";
  XmlShiftStateScope document;
  std::string raw;
  std::string text;
  std::vector<unsigned char> out(room);
  for (size_t fed = 0;;) {
    raw += bytes.substr(fed, run);
    fed = std::min(bytes.size(), fed + run);
    int out_length = static_cast<int>(room);
    int in_length = static_cast<int>(raw.size());
    if (handler->input(out.data(), &out_length, reinterpret_cast<const unsigned char*>(raw.data()), &in_length) < 0) {
      return L"(refused)";
    }
    text.append(out.begin(), out.begin() + out_length);
    raw.erase(0, in_length);
    if (fed == bytes.size() && (raw.empty() || in_length == 0)) break;
  }
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(length, L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// The system's converters start every call in the initial state; a run that
// begins inside a shifted stretch, or splits an escape sequence or a pair,
// must still decode as the whole document does. Wine lacks these code pages,
// so the fake converter stands in (see fake_shift_converter.h for what it
// gives: U+4E00 onwards for pairs, U+AC00 onwards for the Korean set).
TEST(XmlEncodingTest, StatefulCodePagesKeepTheirShiftAcrossRuns) {
  RegisterXmlEncodings();
  avtest::ScopedFakeShiftConverter converter;
  struct Case {
    const char* pszEncoding;
    std::string strBytes;
    const wchar_t* pszText;
  };
  const Case cases[] = {
      {"iso-2022-jp", "a\x1b$B!!!\"\"!\x1b(Bb", L"a\x4e00\x4e01\x4e5e" L"b"},
      {"iso-2022-jp", "\x1b(I!\"\x1b(Jx\x1b$(D!!\x1b(B<", L"\xff61\xff62x\x4e00<"},
      {"iso-2022-jp", "\x1b$@!!\n!\"\x1b(B\n", L"\x4e00\n\x4e01\n"},  // a line end inside a shifted run
      {"iso-5022-kr", "\x1b$)Cx\x0e!!!\"\x0fy\x0e\"!\x0f", L"x\xac00\xac01y\xac5e"},
      {"hz-gb-2312", "a~{!!!\"~}b~~c~\n~{\"!~}", L"a\x4e00\x4e01" L"b~c\x4e5e"},
  };
  for (const Case& c : cases) {
    for (const size_t room : {size_t{1024}, size_t{7}}) {
      for (size_t run = 1; run <= c.strBytes.size(); ++run) {
        EXPECT_EQ(CodeUnits(c.pszText), CodeUnits(DecodeInRuns(c.pszEncoding, c.strBytes, run, room)))
            << c.pszEncoding << " in runs of " << run << " bytes, " << room << " bytes of room: "
            << CodeUnits(std::wstring(c.strBytes.begin(), c.strBytes.end()));
      }
    }
  }
}

// Shifted runs longer than one read of the parser (4000 bytes), on one line,
// through the whole reader: every pair comes out where it stands.
TEST(XmlEncodingTest, ShiftedRunsLongerThanOneReadDecodeWhole) {
  avtest::ScratchFolder folder(L"xmlshift");
  avtest::ScopedFakeShiftConverter converter;
  struct Case {
    const char* pszEncoding;
    const char* pszProlog;  // between the declaration and the root
    const char* pszShift;
    const char* pszShiftBack;
    wchar_t base;
  };
  const Case cases[] = {
      {"iso-2022-jp", "", "\x1b$B", "\x1b(B", 0x4E00},
      {"hz-gb-2312", "", "~{", "~}", 0x4E00},
      {"iso-5022-kr", "\x1b$)C", "\x0e", "\x0f", 0xAC00},
  };
  for (const Case& c : cases) {
    // Two values of 2040 characters, the most a value may have and more
    // than a read holds.
    std::string pairs[2];
    std::wstring texts[2];
    for (int i = 0; i < 4080; ++i) {
      pairs[i / 2040] += static_cast<char>(0x21 + (i / 94) % 94);
      pairs[i / 2040] += static_cast<char>(0x21 + i % 94);
      texts[i / 2040] += static_cast<wchar_t>(c.base + 94 * ((i / 94) % 94) + i % 94);
    }
    const std::string document = std::string("<?xml version=\"1.0\" encoding=\"") + c.pszEncoding + "\"?>" +
                                 c.pszProlog + "\n<arventium><shortcut id=\"" + c.pszShift + pairs[0] +
                                 c.pszShiftBack + "\" target=\"" + c.pszShift + pairs[1] + c.pszShiftBack +
                                 "\"/></arventium>\n";
    ASSERT_TRUE(avtest::WriteFileBytes(folder.File(L"shifted.xml"), document));
    Vu_Xml xml;
    ASSERT_TRUE(xml.Load(folder.File(L"shifted.xml"))) << c.pszEncoding;
    ASSERT_NE(nullptr, xml.FindFirstElement(L"shortcut")) << c.pszEncoding;
    const wchar_t* names[] = {L"id", L"target"};
    for (int k = 0; k < 2; ++k) {
      const std::wstring value = xml.GetAttribute(names[k]);
      const auto differs = std::mismatch(value.begin(), value.end(), texts[k].begin(), texts[k].end());
      EXPECT_TRUE(value == texts[k]) << c.pszEncoding << " " << avtest::Utf8(names[k]) << ": " << value.size()
                                     << " characters, first difference at " << (differs.first - value.begin());
    }
  }
}

// Documents in which the fuzz run (tests/fuzz) found runs decoded without the
// shift state in force where they start: every division into runs decodes
// like the whole.
TEST(XmlEncodingTest, FoundShiftSplitsDecodeLikeTheWhole) {
  RegisterXmlEncodings();
  avtest::ScopedFakeShiftConverter converter;
  const wchar_t* files[] = {L"shift-split-iso-2022-jp.xml", L"shift-split-hz-gb-2312.xml",
                            L"shift-split-iso-5022-kr.xml"};
  for (const wchar_t* file : files) {
    const std::string bytes = avtest::ReadFileBytes(avtest::HostPath(AV_SETUPINFO_TESTDATA) + L"\\" + file);
    ASSERT_FALSE(bytes.empty()) << avtest::Utf8(file);
    const size_t begin = bytes.find("encoding=\"") + 10;
    const size_t end = bytes.find('"', begin);
    const std::string encoding = bytes.substr(begin, end - begin);
    const std::string body = bytes.substr(end + 1);
    const std::wstring whole = DecodeInRuns(encoding.c_str(), body, body.size(), body.size() * 4);
    for (const size_t run : {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377}) {
      for (const size_t room : {size_t{7}, size_t{4096}}) {
        EXPECT_TRUE(whole == DecodeInRuns(encoding.c_str(), body, run, room))
            << avtest::Utf8(file) << " in runs of " << run << " bytes, " << room << " bytes of room";
      }
    }
  }
}

// What a system that lacks a code page gives: no characters, and an error.
int WINAPI MissingCodePageDecode(UINT, DWORD, LPCCH, int, LPWSTR, int) {
  ::SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}
BOOL WINAPI NoCodePageIsValid(UINT) { return FALSE; }

void RecordGenericError(void* context, const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof(text), format, arguments);
  va_end(arguments);
  *static_cast<std::string*>(context) += text;
}

// A decoding failure ends the read with the converter's message as the
// error text; libxml2 prints nothing of it.
TEST(XmlEncodingTest, DecodingFailureIsReportedNotPrinted) {
  const XmlDecoderSystem saved = GetXmlDecoderSystem();
  GetXmlDecoderSystem().multiByteToWideChar = MissingCodePageDecode;
  GetXmlDecoderSystem().isValidCodePage = NoCodePageIsValid;
  std::string printed;
  xmlSetGenericErrorFunc(&printed, RecordGenericError);
  const ReadResult result = ReadDocument(Document("windows-1252", "x"));
  xmlSetGenericErrorFunc(nullptr, nullptr);
  GetXmlDecoderSystem() = saved;
  EXPECT_FALSE(result.bLoaded);
  EXPECT_EQ("input conversion failed due to input error, bytes 0x3F 0x3E 0x0A 0x3C\n", result.strError);
  EXPECT_EQ("", printed);
}

}  // namespace
