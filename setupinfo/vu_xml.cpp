#include "setupinfo/vu_xml.h"

#include <windows.h>

#include <libxml/parser.h>
#include <libxml/xmlstring.h>

#include "platform/error_text.h"
#include "setupinfo/xml_reader.h"
#include "platform/number_text.h"

namespace {

const xmlChar* const ROOT_ELEMENT = BAD_CAST "arventium";
const xmlChar* const CONTAINER_ELEMENT = BAD_CAST "shortcuts";

// False when the UTF-8 form of `text` does not fit Vu_Xml::UTF8_BUFFER_BYTES.
bool ToUtf8(const std::wstring& text, std::string* utf8) {
  char buffer[Vu_Xml::UTF8_BUFFER_BYTES];
  if (::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, buffer, sizeof(buffer), nullptr, nullptr) == 0) {
    return false;
  }
  *utf8 = buffer;
  return true;
}

// Null gives an empty string; false when the text does not fit.
bool FromUtf8(const xmlChar* utf8, std::wstring* text) {
  text->clear();
  if (utf8 == nullptr) return true;
  wchar_t buffer[Vu_Xml::WIDE_BUFFER_CHARS];
  if (::MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(utf8), -1, buffer,
                            Vu_Xml::WIDE_BUFFER_CHARS) == 0) {
    return false;
  }
  *text = buffer;
  return true;
}

bool IsElementNamed(xmlNodePtr node, const xmlChar* name) {
  return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, name) == 0;
}

}  // namespace

Vu_Xml::Vu_Xml() : m_pRoot(nullptr), m_pCurrent(nullptr) {}

Vu_Xml::~Vu_Xml() = default;

bool Vu_Xml::Load(const std::wstring& path, std::wstring* failure) {
  std::wstring unused;
  std::wstring& reason = failure != nullptr ? *failure : unused;
  reason.clear();
  std::string utf8_path;
  if (!ToUtf8(path, &utf8_path)) {
    reason = L"its path is too long";
    return false;
  }
  std::string bytes;
  const DWORD error = ReadFileWithin(path, SETUP_INFO_MAX_BYTES, &bytes);
  if (error == ERROR_FILE_TOO_LARGE) {
    reason = L"it is larger than " + av::DecimalText(SETUP_INFO_MAX_BYTES / (1024 * 1024)) +
             L" MiB and is not parsed";
    return false;
  }
  if (error != ERROR_SUCCESS) {
    reason = L"it cannot be read, " + FormatErrorDetail(error);
    return false;
  }
  std::string error_text;
  bool refused = false;
  av::ScopedXmlDocument document(ReadXmlMemory(bytes, &error_text, &refused));
  bytes = std::string();  // the document holds what it needs
  if (!document) {
    while (!error_text.empty() && (error_text.back() == '\n' || error_text.back() == ' ')) error_text.pop_back();
    std::wstring detail;
    FromUtf8(BAD_CAST error_text.c_str(), &detail);
    if (refused) {
      reason = L"it is refused, " + detail;
    } else {
      reason = L"it is not well-formed XML" + (detail.empty() ? std::wstring() : L": " + detail);
    }
    return false;
  }
  xmlNodePtr root = xmlDocGetRootElement(document.Get());
  if (root == nullptr || xmlStrcmp(root->name, ROOT_ELEMENT) != 0) {
    reason = L"its root element is not \"arventium\"";
    return false;
  }
  m_pDocument = std::move(document);
  m_pRoot = root;
  m_pCurrent = nullptr;
  return true;
}

xmlNodePtr Vu_Xml::FindFirstElement(const std::wstring& name) {
  m_pCurrent = nullptr;
  std::string utf8_name;
  if (!m_pDocument || !ToUtf8(name, &utf8_name)) return nullptr;
  const xmlChar* sought = BAD_CAST utf8_name.c_str();
  m_pCurrent = m_pRoot;
  while (m_pCurrent != nullptr) {
    if (IsElementNamed(m_pCurrent, ROOT_ELEMENT) || IsElementNamed(m_pCurrent, CONTAINER_ELEMENT)) {
      m_pCurrent = m_pCurrent->children;
    } else if (IsElementNamed(m_pCurrent, sought)) {
      return m_pCurrent;
    } else {
      m_pCurrent = m_pCurrent->next;
    }
  }
  return nullptr;
}

xmlNodePtr Vu_Xml::FindNextElement(const std::wstring& name) {
  std::string utf8_name;
  if (m_pCurrent == nullptr) return nullptr;
  if (!ToUtf8(name, &utf8_name)) {
    m_pCurrent = nullptr;
    return nullptr;
  }
  const xmlChar* sought = BAD_CAST utf8_name.c_str();
  do {
    m_pCurrent = m_pCurrent->next;
  } while (m_pCurrent != nullptr && !IsElementNamed(m_pCurrent, sought));
  return m_pCurrent;
}

std::wstring Vu_Xml::GetAttribute(const std::wstring& name, bool* fits) {
  if (fits != nullptr) *fits = true;
  std::wstring value;
  std::string utf8_name;
  if (!ToUtf8(name, &utf8_name)) {
    if (fits != nullptr) *fits = false;
    return value;
  }
  if (m_pCurrent == nullptr) return value;
  const av::ScopedXmlString utf8_value(xmlGetProp(m_pCurrent, BAD_CAST utf8_name.c_str()));
  const bool converted = FromUtf8(utf8_value.Get(), &value);
  if (!converted && fits != nullptr) *fits = false;
  return value;
}
