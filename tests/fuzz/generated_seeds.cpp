#include "tests/fuzz/generated_seeds.h"

namespace avfuzz {

namespace {

std::string Repeat(const std::string& unit, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += unit;
  return text;
}

std::string Declaration(const char* encoding) {
  return std::string("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>\n";
}

std::string Entry(const std::string& id) {
  return "<shortcut id=\"" + id +
         "\" location=\"C:\\users\\Public\\Desktop\" icon=\"C:\\icon.ico\" target=\"C:\\t.exe\" "
         "command=\"-K alpha -X beta\"/>";
}

std::string Nested(size_t depth) {
  return Declaration("utf-8") + "<arventium>" + Repeat("<shortcuts>", depth) + Entry("deep") +
         Repeat("</shortcuts>", depth) + "</arventium>\n";
}

}  // namespace

std::vector<std::string> GeneratedXmlSeeds() {
  std::vector<std::string> seeds;
  seeds.push_back(Nested(200));
  seeds.push_back(Nested(300));
  // Values of 2047 and 2048 characters: the last that fits the wrapper's
  // buffer and the first that does not; then one in Korean (euc-kr).
  seeds.push_back(Declaration("utf-8") + "<arventium><shortcuts>" + Entry(std::string(2047, 'a')) +
                  Entry(std::string(2048, 'b')) + "</shortcuts></arventium>\n");
  seeds.push_back(Declaration("euc-kr") + "<arventium><shortcuts>" + Entry(Repeat("\xC7\xD1", 3000)) +
                  "</shortcuts></arventium>\n");
  // A shifted run far longer than one read of the parser, on one line.
  seeds.push_back(Declaration("iso-2022-jp") + "<arventium><shortcuts>" +
                  Entry("\x1b$B" + Repeat("\x46\x7c\x4b\x5c", 2500) + "\x1b(B") + "</shortcuts></arventium>\n");
  seeds.push_back(Declaration("hz-gb-2312") + "<arventium><shortcuts>" + Entry("~{" + Repeat("\x56\x50", 4000) + "~}") +
                  "</shortcuts></arventium>\n");
  seeds.push_back(Declaration("iso-5022-kr") + "\x1b$)C<arventium><shortcuts>" +
                  Entry("\x0e" + Repeat("\x47\x51", 4000) + "\x0f") + "</shortcuts></arventium>\n");
  std::string many = Declaration("windows-1252") + "<arventium><shortcuts>\n";
  for (int i = 0; i < 500; ++i) many += Entry("entry " + std::to_string(i) + " \x80") + "\n";
  seeds.push_back(many + "</shortcuts></arventium>\n");
  // Entities that refer to entities, used in an attribute value.
  std::string entities = "<!DOCTYPE arventium [\n<!ENTITY e0 \"ab\">\n";
  for (int i = 1; i < 8; ++i) {
    entities += "<!ENTITY e" + std::to_string(i) + " \"" +
                Repeat("&e" + std::to_string(i - 1) + ";", 6) + "\">\n";
  }
  seeds.push_back(Declaration("utf-8") + entities + "]>\n<arventium>" + Entry("&e4;") + "</arventium>\n");
  // Elements at the reader's bounds of attributes and namespaces in scope,
  // and one past each.
  std::string attributes, namespaces;
  for (int i = 0; i < 64; ++i) attributes += " a" + std::to_string(i) + "=\"v\"";
  for (int i = 0; i < 32; ++i) namespaces += " xmlns:p" + std::to_string(i) + "=\"u" + std::to_string(i) + "\"";
  seeds.push_back(Declaration("utf-8") + "<arventium><shortcuts><shortcut" + attributes + "/><shortcut" + attributes +
                  " b=\"v\"/></shortcuts></arventium>\n");
  seeds.push_back(Declaration("utf-8") + "<arventium" + namespaces + "><shortcuts><shortcut p0:a=\"v\"/>" +
                  "<shortcut xmlns:q=\"u\"/></shortcuts></arventium>\n");
  // UTF-16LE with a byte-order mark, long enough to cross several reads.
  std::string utf16 = "\xFF\xFE";
  const std::string text = "<?xml version=\"1.0\" encoding=\"utf-16\"?><arventium><shortcuts>" +
                           Repeat(Entry("wide"), 60) + "</shortcuts></arventium>";
  for (const char c : text) {
    utf16 += c;
    utf16 += '\0';
  }
  seeds.push_back(utf16);
  return seeds;
}

std::vector<std::string> GeneratedCommandLineSeeds() {
  std::vector<std::string> seeds;
  const std::string head = "\"C:\\Program Files\\Setup\\installer.exe\" -US true -K alpha -X ";
  seeds.push_back(head + std::string(2047 - head.size(), 'x'));
  seeds.push_back(head + std::string(2048 - head.size(), 'y'));
  seeds.push_back("installer.exe -K '" + std::string(3000, 'q') + "' -X b");
  seeds.push_back("installer.exe" + Repeat(" -K a -X b -US true /S x", 80));
  seeds.push_back("installer.exe -X " + Repeat("'\"", 500));
  return seeds;
}

}  // namespace avfuzz
