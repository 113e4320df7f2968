#include "tests/fuzz/xml_target.h"

#include <windows.h>
#include <shlobj.h>

#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "setupinfo/shortcut_entry.h"
#include "setupinfo/shortcut_entry.h"
#include "setupinfo/shortcut_refresh.h"
#include "setupinfo/vu_xml.h"
#include "setupinfo/xml_encodings.h"
#include "setupinfo/xml_reader.h"
#include "platform/older_options.h"
#include "platform/system_folders.h"

namespace avfuzz {

namespace {

const char* const ENTRY_ATTRIBUTES[] = {"id", "location", "icon", "target", "command"};

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string utf8(size > 0 ? size : 0, '\0');
  if (size > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr,
                          nullptr);
  }
  return utf8;
}

// The whole UTF-16 form of a UTF-8 text, with no buffer limit.
std::wstring Wide(const xmlChar* utf8) {
  if (utf8 == nullptr || *utf8 == 0) return std::wstring();
  const char* text = reinterpret_cast<const char*>(utf8);
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring wide(length > 0 ? length : 0, L'\0');
  if (length > 0) ::MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
  if (!wide.empty()) wide.pop_back();
  return wide;
}

bool IsValidUtf8(const unsigned char* text, size_t size) {
  for (size_t i = 0; i < size;) {
    const unsigned char c = text[i];
    size_t length = 0;
    unsigned min = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, min = 0x10000;
    } else {
      return false;
    }
    if (i + length > size) return false;
    unsigned code = c & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      if ((text[i + k] & 0xC0) != 0x80) return false;
      code = (code << 6) | (text[i + k] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

bool IsValidUtf8(const xmlChar* text) {
  return text == nullptr || IsValidUtf8(text, std::strlen(reinterpret_cast<const char*>(text)));
}

// Visits every node of the tree without recursion; checks that names,
// contents and attribute values are valid UTF-8. Returns the element count
// in *elements.
std::string CheckTree(xmlDocPtr document, int* elements) {
  *elements = 0;
  xmlNodePtr node = document->children;
  while (node != nullptr) {
    if (!IsValidUtf8(node->name)) return "a node name is not valid UTF-8";
    if (node->type == XML_ELEMENT_NODE) {
      ++*elements;
      for (xmlAttrPtr attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
        xmlChar* value = xmlNodeListGetString(document, attribute->children, 1);
        const bool valid = IsValidUtf8(attribute->name) && IsValidUtf8(value);
        xmlFree(value);
        if (!valid) return "an attribute is not valid UTF-8";
      }
    } else if ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE ||
                node->type == XML_COMMENT_NODE || node->type == XML_PI_NODE) &&
               !IsValidUtf8(node->content)) {
      return "a text, comment or instruction is not valid UTF-8";
    }
    if (node->type != XML_ENTITY_REF_NODE && node->type != XML_DTD_NODE && node->children != nullptr) {
      node = node->children;
      continue;
    }
    while (node != nullptr && node->next == nullptr) {
      node = node->parent;
      if (node == reinterpret_cast<xmlNodePtr>(document)) node = nullptr;
    }
    if (node != nullptr) node = node->next;
  }
  return std::string();
}

std::wstring SpecialFolder(int csidl) {
  wchar_t path[MAX_PATH] = L"";
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return std::wstring();
  return path;
}

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
  return text.size() >= prefix.size() && _wcsnicmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

// The "-K" and "-X" values that the entry's own command carries.
bool EntryOptions(const ShortcutEntry& entry, std::wstring* key, std::wstring* extra) {
  OptionMap options;
  ParseCommandLine(&options, std::wstring(ENGINE_FILE_NAME) + L" " + entry.strCommand);
  const auto found_key = options.find(L"-K");
  const auto found_extra = options.find(L"-X");
  if (found_key == options.end() || found_extra == options.end()) return false;
  *key = found_key->second;
  *extra = found_extra->second;
  return true;
}

}  // namespace

XmlTarget::XmlTarget(const std::wstring& path)
    : strPath_(path), strEnginePath_(L"C:\\Program Files\\QUORBAND\\ARVENTIUM\\9.2\\Arventium.exe") {
  for (const int csidl : {CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_STARTMENU,
                          CSIDL_COMMON_STARTMENU}) {
    const std::wstring root = SpecialFolder(csidl);
    if (!root.empty()) shortcutRoots_.push_back(root);
  }
  // Folders of the user's own profile are places for shortcuts too.
  const std::wstring profile = GetUserProfileFolder();
  if (!profile.empty()) shortcutRoots_.push_back(profile);
}

std::string XmlTarget::Check(const std::string& bytes, Random* random) {
  bool decoded = false;
  std::string failure = CheckDecoderRuns(bytes, random, &decoded);
  if (decoded) ++coverage_.nDecoderRuns;
  if (!failure.empty()) return failure;

  std::string error_text;
  xmlDocPtr document = ReadXmlDocument(Utf8(strPath_), &error_text);
  int elements = -1;
  bool is_setup_information = false;
  if (document != nullptr) {
    ++coverage_.nRead;
    failure = CheckTree(document, &elements);
    const xmlNodePtr root = xmlDocGetRootElement(document);
    is_setup_information = root != nullptr && xmlStrcmp(root->name, BAD_CAST "arventium") == 0;
    xmlFreeDoc(document);
    if (!failure.empty()) return failure;
  }
  Vu_Xml xml;
  const bool loaded = xml.Load(strPath_);
  if (loaded != is_setup_information) {
    return std::string("Vu_Xml::Load gave ") + (loaded ? "true" : "false") + " where the reader " +
           (document == nullptr ? "refused the document" : "read it");
  }
  if (!loaded) {
    if (xml.FindFirstElement(L"shortcut") != nullptr) return "an element was found without a document";
    return std::string();
  }
  ++coverage_.nLoaded;
  int found_count = 0;
  for (xmlNodePtr found = xml.FindFirstElement(L"shortcut"); found != nullptr;
       found = xml.FindNextElement(L"shortcut")) {
    if (++found_count > elements) return "the entry walk visited more elements than the document holds";
    ++coverage_.nEntries;
    failure = CheckEntry(&xml, found);
    if (!failure.empty()) return failure;
  }
  // Other names walk the same way; none may run away.
  for (const wchar_t* name : {L"shortcuts", L"arventium", L"", L"x"}) {
    int count = 0;
    for (xmlNodePtr found = xml.FindFirstElement(name); found != nullptr; found = xml.FindNextElement(name)) {
      if (++count > elements) return "a walk for another name visited more elements than the document holds";
    }
  }
  return std::string();
}

std::string XmlTarget::CheckEntry(Vu_Xml* xml, xmlNodePtr found) {
  if (found->type != XML_ELEMENT_NODE || xmlStrcmp(found->name, BAD_CAST "shortcut") != 0) {
    return "the entry walk returned a node that is not a shortcut element";
  }
  // Each value comes back whole or, when it does not fit, empty and marked.
  for (const char* name : ENTRY_ATTRIBUTES) {
    xmlChar* raw = xmlGetProp(found, BAD_CAST name);
    const std::wstring whole = Wide(raw);
    xmlFree(raw);
    bool fits = false;
    const std::wstring value = xml->GetAttribute(std::wstring(name, name + std::strlen(name)), &fits);
    const bool should_fit = whole.size() < static_cast<size_t>(Vu_Xml::WIDE_BUFFER_CHARS);
    if (fits != should_fit || value != (should_fit ? whole : std::wstring())) {
      return std::string("attribute ") + name + " of " + std::to_string(whole.size()) +
             " characters came back with " + std::to_string(value.size()) + (fits ? ", fitting" : ", not fitting");
    }
  }
  ShortcutEntry entry;
  if (!ReadShortcutEntry(xml, &entry)) return std::string();
  std::wstring key, extra;
  const bool has_options = EntryOptions(entry, &key, &extra);
  if (has_options) ++coverage_.nMatching;
  if (MatchesInstallerOptions(entry, key, extra) != has_options) {
    return "an entry does not match the -K and -X values of its own command";
  }
  if (MatchesInstallerOptions(entry, L"\x1Fno-such-key", L"\x1Fno-such-value")) {
    return "an entry matched values that its command cannot hold";
  }
  const std::wstring shortcut_file = ShortcutFileToRefresh(entry, strEnginePath_);
  if (shortcut_file.empty()) return std::string();
  ++coverage_.nToWrite;
  // What would be written: a ".lnk" file named by "id" in a folder below one
  // of the shortcut roots, within the path buffer.
  bool below_root = false;
  for (const std::wstring& root : shortcutRoots_) {
    below_root = below_root ||
                 (StartsWithNoCase(shortcut_file, root + L"\\") && shortcut_file.size() > root.size() + 1);
  }
  const size_t name_start = shortcut_file.find_last_of(L'\\') + 1;
  const std::wstring name = shortcut_file.substr(name_start);
  if (!below_root || shortcut_file.size() >= SHORTCUT_PATH_CAPACITY || name != entry.strId + L".lnk" ||
      shortcut_file.find(L"\\..\\") != std::wstring::npos || shortcut_file.find(L'/') != std::wstring::npos ||
      shortcut_file.find(L':', 2) != std::wstring::npos) {
    return "a refresh would write outside the shortcut folders: " + Utf8(shortcut_file);
  }
  return std::string();
}

// ---------------------------------------------------------------------------

namespace {

// The encoding name declared in the first bytes, or empty.
std::string DeclaredEncoding(const std::string& bytes, size_t* after) {
  const size_t limit = std::min<size_t>(bytes.size(), 200);
  const size_t at = bytes.substr(0, limit).find("encoding=");
  if (at == std::string::npos || at + 10 > bytes.size()) return std::string();
  const char quote = bytes[at + 9];
  if (quote != '"' && quote != '\'') return std::string();
  const size_t end = bytes.find(quote, at + 10);
  if (end == std::string::npos || end - at > 60) return std::string();
  *after = end + 1;
  return bytes.substr(at + 10, end - at - 10);
}

bool IsNativeEncoding(const std::string& name) {
  return _stricmp(name.c_str(), "utf-8") == 0 || _stricmp(name.c_str(), "utf8") == 0 ||
         _stricmp(name.c_str(), "utf-16") == 0 || _stricmp(name.c_str(), "utf16") == 0;
}

enum class Call { kDecoded, kRefused, kOutOfRange };

// One call of a decoder: appends its output to `out` and drops what it
// consumed from `raw`.
Call DecodeOnce(xmlCharEncodingHandlerPtr handler, std::string* raw, size_t room, std::string* out) {
  std::string buffer(room, '\0');
  int out_length = static_cast<int>(room);
  int in_length = static_cast<int>(raw->size());
  const int result = handler->input(reinterpret_cast<unsigned char*>(buffer.data()), &out_length,
                                    reinterpret_cast<const unsigned char*>(raw->data()), &in_length);
  if (result < 0) return Call::kRefused;
  if (out_length < 0 || static_cast<size_t>(out_length) > room || in_length < 0 ||
      static_cast<size_t>(in_length) > raw->size() || result != out_length) {
    return Call::kOutOfRange;
  }
  out->append(buffer.data(), out_length);
  raw->erase(0, in_length);
  return Call::kDecoded;
}

// Calls the decoder with ample room until it consumes nothing more.
Call Drain(xmlCharEncodingHandlerPtr handler, std::string* raw, std::string* out) {
  for (;;) {
    const size_t before = raw->size();
    const Call call = DecodeOnce(handler, raw, raw->size() * 4 + 16, out);
    if (call != Call::kDecoded || raw->empty() || raw->size() == before) return call;
  }
}

}  // namespace

std::string CheckDecoderRuns(const std::string& bytes, Random* random, bool* decoded) {
  *decoded = false;
  RegisterXmlEncodings();
  size_t start = 0;
  std::string name = DeclaredEncoding(bytes, &start);
  if (name.empty() || IsNativeEncoding(name) || !IsAcceptedXmlEncoding(name.c_str())) {
    if (!random->OneIn(4)) return std::string();
    size_t count = 0;
    const XmlEncodingAlias* aliases = GetXmlEncodingAliases(&count);
    const XmlEncodingAlias& alias = aliases[random->Below(count)];
    if (!HasXmlEncodingDecoder(alias.nCodePage) || IsNativeEncoding(alias.pszName)) return std::string();
    name = alias.pszName;
    start = 0;
  }
  xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(name.c_str());
  if (handler == nullptr || handler->input == nullptr) return "no decoder under the accepted name " + name;
  const std::string input = bytes.substr(start);

  std::string whole_raw = input;
  std::string whole;
  Call call = Call::kDecoded;
  {
    XmlShiftStateScope document;
    call = Drain(handler, &whole_raw, &whole);
  }
  if (call == Call::kRefused) return std::string();  // a code page this system lacks
  *decoded = true;
  if (call == Call::kOutOfRange) return name + ": the decoder reported lengths out of range";
  // UTF-8 is passed on unchanged; the parser checks it.
  if (FindXmlEncodingCodePage(name.c_str()) != CP_UTF8 &&
      !IsValidUtf8(reinterpret_cast<const unsigned char*>(whole.data()), whole.size())) {
    return name + ": the decoder gave invalid UTF-8";
  }

  // Runs as libxml2 hands them over: what a call leaves comes back at the
  // start of the next one, with more bytes behind it.
  XmlShiftStateScope document;
  std::string raw;
  std::string runs;
  for (size_t fed = 0; fed < input.size();) {
    const size_t run = 1 + random->Below(random->OneIn(8) ? 5000 : 300);
    raw += input.substr(fed, run);
    fed = std::min(input.size(), fed + run);
    const size_t room = random->OneIn(4) ? 8 + random->Below(64) : raw.size() * 2 + 360;
    call = DecodeOnce(handler, &raw, room, &runs);
    if (call != Call::kDecoded) return name + ": the decoder failed on a run of what it decodes whole";
  }
  if (Drain(handler, &raw, &runs) != Call::kDecoded) return name + ": the decoder failed at the end";
  if (runs != whole || raw != whole_raw) {
    size_t differs = 0;
    while (differs < runs.size() && differs < whole.size() && runs[differs] == whole[differs]) ++differs;
    return name + ": decoding in runs gave " + std::to_string(runs.size()) + " bytes, leaving " +
           std::to_string(raw.size()) + "; whole gave " + std::to_string(whole.size()) + ", leaving " +
           std::to_string(whole_raw.size()) + "; first difference at output byte " + std::to_string(differs);
  }
  return std::string();
}

}  // namespace avfuzz
