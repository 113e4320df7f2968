#include "setupinfo/vu_xml.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "setupinfo/xml_reader.h"
#include "setupinfo/xml_table_limits.h"
#include "setupinfo/xml_test_support.h"
#include "tests/support/test_paths.h"

namespace {

using avtest::CodeUnits;

class VuXmlTest : public ::testing::Test {
 protected:
  VuXmlTest() : folder_(L"vuxml") {}

  // Writes `text` as a file of the scratch folder and loads it.
  bool Load(Vu_Xml* xml, const std::string& text, const wchar_t* name = L"setup.xml") {
    EXPECT_TRUE(avtest::WriteFileBytes(folder_.File(name), text));
    return xml->Load(folder_.File(name));
  }

  // The "id" of every entry that the search visits, joined by "|".
  std::string Walk(const std::string& text) {
    Vu_Xml xml;
    if (!Load(&xml, text)) return "not loaded";
    std::string ids;
    for (xmlNodePtr node = xml.FindFirstElement(L"shortcut"); node != nullptr;
         node = xml.FindNextElement(L"shortcut")) {
      ids += (ids.empty() ? "" : "|") + avtest::Utf8(xml.GetAttribute(L"id"));
    }
    return ids;
  }

  avtest::ScratchFolder folder_;
};

TEST_F(VuXmlTest, LoadRefusesWhatIsNotASetupInformationFile) {
  struct Case {
    const char* pszDescription;
    const char* pszText;  // null: no file at all
  };
  const Case cases[] = {
      {"missing file", nullptr},
      {"not well-formed", "<arventium><shortcut id=\"a\"></arventium>"},
      {"another root", "<other><shortcut id=\"a\"/></other>"},
      {"root in other letter case", "<Arventium><shortcut id=\"a\"/></Arventium>"},
      {"empty file", ""},
  };
  for (const Case& c : cases) {
    auto xml = std::make_unique<Vu_Xml>();
    const bool loaded = c.pszText != nullptr ? Load(xml.get(), c.pszText) : xml->Load(folder_.File(L"none.xml"));
    EXPECT_FALSE(loaded) << c.pszDescription;
    EXPECT_EQ(nullptr, xml->FindFirstElement(L"shortcut")) << c.pszDescription;
    xml.reset();
  }
}

TEST_F(VuXmlTest, LoadSaysWhyAFileIsNotUsed) {
  const std::string entry = "<arventium><shortcut id=\"a\"/></arventium>";
  // A document padded by a comment to `size` bytes.
  const auto sized = [&entry](size_t size) {
    return entry + "<!--" + std::string(size - entry.size() - 7, 'p') + "-->";
  };
  struct Case {
    const char* pszDescription;
    std::string strText;  // empty: no file at all
    const wchar_t* pszReason;  // how the reason starts; empty: loaded
  };
  const Case cases[] = {
      {"missing file", "", L"it cannot be read, * 2: "},
      {"not well-formed", "<arventium><shortcut id=\"a\"></arventium>", L"it is not well-formed XML: "},
      {"another root", "<other/>", L"its root element is not \"arventium\""},
      {"exactly at the bound", sized(SETUP_INFO_MAX_BYTES), L""},
      {"one byte over the bound", sized(SETUP_INFO_MAX_BYTES + 1), L"it is larger than 4 MiB and is not parsed"},
      {"16 MiB", sized(16u * 1024 * 1024), L"it is larger than 4 MiB and is not parsed"},
  };
  for (const Case& c : cases) {
    Vu_Xml xml;
    const std::wstring file = folder_.File(L"bounded.xml");
    ::DeleteFileW(file.c_str());
    if (!c.strText.empty()) ASSERT_TRUE(avtest::WriteFileBytes(file, c.strText)) << c.pszDescription;
    std::wstring reason = L"unset";
    const bool loaded = xml.Load(file, &reason);
    EXPECT_EQ(*c.pszReason == L'\0', loaded) << c.pszDescription;
    EXPECT_EQ(0u, reason.rfind(c.pszReason, 0)) << c.pszDescription << ": " << avtest::Utf8(reason);
  }
}

TEST_F(VuXmlTest, WalksEntriesByTheSearchRules) {
  struct Case {
    const char* pszDescription;
    const char* pszText;
    const char* pszIds;
  };
  const Case cases[] = {
      {"three entries with whitespace and a comment",
       "<arventium><shortcuts>\n  <shortcut id=\"a\"/>\n  <!-- note -->\n  <shortcut id=\"b\"/>text"
       "<other id=\"x\"/><shortcut id=\"c\"/>\n</shortcuts></arventium>",
       "a|b|c"},
      {"entry directly under the root comes first",
       "<arventium><shortcut id=\"root\"/><shortcuts><shortcut id=\"inner\"/></shortcuts></arventium>", "root"},
      {"empty first container hides a later one",
       "<arventium><shortcuts/><shortcuts><shortcut id=\"a\"/></shortcuts></arventium>", ""},
      {"entry wrapped in another element",
       "<arventium><group><shortcut id=\"a\"/></group><shortcuts><shortcut id=\"b\"/></shortcuts></arventium>",
       "b"},
      {"container entered before later root entries",
       "<arventium><shortcuts><shortcut id=\"a\"/></shortcuts><shortcut id=\"late\"/></arventium>", "a"},
      {"element names keep their letter case",
       "<arventium><Shortcuts><shortcut id=\"a\"/></Shortcuts><SHORTCUT id=\"b\"/></arventium>", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.pszIds, Walk(c.pszText)) << c.pszDescription;
}

TEST_F(VuXmlTest, ReadsAttributes) {
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<!DOCTYPE arventium>\n"
      "<arventium><shortcut id=\"\xED\x95\x9C\xEA\xB8\x80 folder\" ref=\"&#xD55C;&amp;&lt;\" empty=\"\"/>"
      "</arventium>";
  Vu_Xml xml;
  ASSERT_TRUE(Load(&xml, text));
  ASSERT_NE(nullptr, xml.FindFirstElement(L"shortcut"));
  struct Case {
    const wchar_t* pszName;
    const wchar_t* pszValue;
  };
  const Case cases[] = {
      {L"id", L"\xd55c\xae00 folder"}, {L"ref", L"\xd55c&<"}, {L"empty", L""}, {L"missing", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CodeUnits(c.pszValue), CodeUnits(xml.GetAttribute(c.pszName))) << avtest::Utf8(c.pszName);
  }
}

TEST_F(VuXmlTest, ReadsNothingBeyondTheFile) {
  // Files that the document names; reading either would add an "icon".
  avtest::WriteFileBytes(folder_.File(L"outer.dtd"), "<!ATTLIST shortcut icon CDATA \"from-dtd\">");
  avtest::WriteFileBytes(folder_.File(L"part.ent"), "<!ATTLIST shortcut icon CDATA \"from-entity\">");
  {
    Vu_Xml xml;
    ASSERT_TRUE(Load(&xml, "<!DOCTYPE arventium SYSTEM \"outer.dtd\"><arventium><shortcut id=\"a\"/></arventium>"));
    ASSERT_NE(nullptr, xml.FindFirstElement(L"shortcut"));
    EXPECT_EQ(L"", xml.GetAttribute(L"icon"));
  }
  // A parameter entity naming the other file: the whole document is refused.
  Vu_Xml xml;
  EXPECT_FALSE(Load(&xml, "<!DOCTYPE arventium [<!ENTITY % part SYSTEM \"part.ent\"> %part;]>"
                          "<arventium><shortcut id=\"a\"/></arventium>"));
}

// The document type's own declarations multiply the work a small file
// causes (an entity expanded at every reference, a default copied into every
// element); no setup-information file has them, and any is refused whole.
TEST_F(VuXmlTest, RefusesADocumentTypeWithDeclarationsOfItsOwn) {
  const std::string entry = "<arventium><shortcuts><shortcut id=\"a\"/></shortcuts></arventium>";
  // An entity of 20,000 characters referenced 3,000 times in one attribute:
  // 60 million characters from 29 KB.
  std::string references;
  for (int i = 0; i < 3000; ++i) references += "&e;";
  const std::string expanding = "<!DOCTYPE arventium [<!ENTITY e \"" + std::string(20000, 'x') +
                                "\">]><arventium><shortcuts><shortcut id=\"a\" command=\"" + references +
                                "\"/></shortcuts></arventium>";
  // Defaults declared once for 300,000 entries.
  std::string defaulted =
      "<!DOCTYPE arventium [<!ATTLIST shortcut id CDATA \"a\" command CDATA \"-K one -X two\">]>"
      "<arventium><shortcuts>\n";
  for (int i = 0; i < 300000; ++i) defaulted += "<shortcut/>\n";
  defaulted += "</shortcuts></arventium>";
  struct Case {
    const char* pszDescription;
    std::string strText;
    bool bLoaded;
  };
  const Case cases[] = {
      {"an entity referenced 3,000 times in an attribute", expanding, false},
      {"attribute defaults for 300,000 entries", defaulted, false},
      {"an entity never referenced", "<!DOCTYPE arventium [<!ENTITY e \"x\">]>" + entry, false},
      {"an element declaration", "<!DOCTYPE arventium [<!ELEMENT arventium ANY>]>" + entry, false},
      {"an empty internal subset", "<!DOCTYPE arventium []>" + entry, false},
      {"a subset after an external identifier", "<!DOCTYPE arventium SYSTEM \"x.dtd\" [<!ENTITY e \"x\">]>" + entry,
       false},
      {"a document type without declarations", "<!DOCTYPE arventium>" + entry, true},
      {"an external subset, not read", "<!DOCTYPE arventium PUBLIC \"-//A//B\" \"x.dtd\">" + entry, true},
  };
  for (const Case& c : cases) {
    Vu_Xml xml;
    ASSERT_TRUE(avtest::WriteFileBytes(folder_.File(L"doctype.xml"), c.strText)) << c.pszDescription;
    std::wstring reason;
    EXPECT_EQ(c.bLoaded, xml.Load(folder_.File(L"doctype.xml"), &reason)) << c.pszDescription;
    const std::wstring refused =
        L"it is refused, its document type has an internal subset (declarations of entities, attribute defaults "
        L"and the like), which is not read";
    EXPECT_EQ(c.bLoaded ? L"" : refused, reason) << c.pszDescription;
    EXPECT_EQ(c.bLoaded, xml.FindFirstElement(L"shortcut") != nullptr) << c.pszDescription;
  }
}

// libxml2 checks an element's attributes, and its namespace declarations,
// pair by pair: one element of 350,000 attributes (4 MB) took it minutes.
TEST_F(VuXmlTest, BoundsTheAttributesAndNamespacesOfAnElement) {
  // An entry with its id and `count` - 1 items of `form`: `count` attributes,
  // or `count` - 1 namespace declarations.
  const auto with = [](int count, const char* form) {
    std::string element = "<shortcut id=\"a\"";
    char item[40];
    for (int i = 1; i < count; ++i) {
      std::snprintf(item, sizeof(item), form, i, i);
      element += item;
    }
    return element + "/>";
  };
  const char* attribute = " a%d=\"\"";
  const char* name_space = " xmlns:p%d=\"u%d\"";
  const auto document = [](const std::string& entries) { return "<arventium>" + entries + "</arventium>"; };
  const std::wstring too_many_attributes = L"it is refused, an element has more than 64 attributes";
  const std::wstring too_many_namespaces = L"it is refused, more than 32 namespace declarations are in scope";
  struct Case {
    const char* pszDescription;
    std::string strText;
    std::wstring strReason;  // empty: loaded
  };
  const Case cases[] = {
      {"64 attributes", document(with(XML_ELEMENT_ATTRIBUTES_MAX, attribute)), L""},
      {"65 attributes", document(with(XML_ELEMENT_ATTRIBUTES_MAX + 1, attribute)), too_many_attributes},
      {"350,000 attributes", document(with(350000, attribute)), too_many_attributes},
      {"many entries of 64 attributes each",
       document([&] {
         std::string entries;
         for (int i = 0; i < 2000; ++i) entries += with(XML_ELEMENT_ATTRIBUTES_MAX, attribute);
         return entries;
       }()),
       L""},
      {"32 namespace declarations", document(with(XML_NAMESPACES_IN_SCOPE_MAX + 1, name_space)), L""},
      {"33 namespace declarations", document(with(XML_NAMESPACES_IN_SCOPE_MAX + 2, name_space)),
       too_many_namespaces},
      {"33 namespace declarations on an element and its parent",
       "<arventium xmlns:q=\"urn:q\">" + with(XML_NAMESPACES_IN_SCOPE_MAX + 1, name_space) + "</arventium>",
       too_many_namespaces},
      {"32 namespace declarations on each of two siblings",
       document(with(XML_NAMESPACES_IN_SCOPE_MAX + 1, name_space) + with(XML_NAMESPACES_IN_SCOPE_MAX + 1, name_space)),
       L""},
      {"150,000 namespace declarations", document(with(150000, name_space)), too_many_namespaces},
  };
  for (const Case& c : cases) {
    Vu_Xml xml;
    ASSERT_TRUE(avtest::WriteFileBytes(folder_.File(L"tables.xml"), c.strText)) << c.pszDescription;
    std::wstring reason;
    EXPECT_EQ(c.strReason.empty(), xml.Load(folder_.File(L"tables.xml"), &reason)) << c.pszDescription;
    EXPECT_EQ(c.strReason, reason) << c.pszDescription;
  }
}

TEST_F(VuXmlTest, ValueLongerThanTheBufferIsNeverCut) {
  const std::string fits(Vu_Xml::WIDE_BUFFER_CHARS - 1, 'a');
  const std::string too_long(Vu_Xml::WIDE_BUFFER_CHARS, 'b');
  Vu_Xml xml;
  ASSERT_TRUE(Load(&xml, "<arventium><shortcut fits=\"" + fits + "\" long=\"" + too_long + "\"/></arventium>"));
  ASSERT_NE(nullptr, xml.FindFirstElement(L"shortcut"));
  bool fit = false;
  EXPECT_EQ(fits.size(), xml.GetAttribute(L"fits", &fit).size());
  EXPECT_TRUE(fit);
  EXPECT_EQ(L"", xml.GetAttribute(L"long", &fit));
  EXPECT_FALSE(fit);
  EXPECT_EQ(L"", xml.GetAttribute(std::wstring(Vu_Xml::UTF8_BUFFER_BYTES, L'n'), &fit));
  EXPECT_FALSE(fit);
}

TEST_F(VuXmlTest, LoadsFromAFolderWithAKoreanName) {
  const std::wstring folder = folder_.File(L"\xd55c\xae00");
  ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(avtest::WriteFileBytes(folder + L"\\setup.xml", "<arventium><shortcut id=\"k\"/></arventium>"));
  Vu_Xml xml;
  EXPECT_TRUE(xml.Load(folder + L"\\setup.xml"));
  EXPECT_NE(nullptr, xml.FindFirstElement(L"shortcut"));
  EXPECT_FALSE(xml.Load(folder + L"\\" + std::wstring(Vu_Xml::UTF8_BUFFER_BYTES, L'x')));
  ::DeleteFileW((folder + L"\\setup.xml").c_str());
}

}  // namespace
