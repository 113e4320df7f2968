// Read-only access to one XML document: the root element, the entry elements
// below it and their attributes, as wide strings.
#pragma once

#include <libxml/tree.h>

#include <string>

#include "setupinfo/xml_owners.h"

class Vu_Xml {
 public:
  // Buffers of the conversions at the libxml2 boundary, terminator included.
  static constexpr int UTF8_BUFFER_BYTES = 2048;
  static constexpr int WIDE_BUFFER_CHARS = 2048;

  Vu_Xml();
  virtual ~Vu_Xml();
  Vu_Xml(const Vu_Xml&) = delete;
  Vu_Xml& operator=(const Vu_Xml&) = delete;

  // True when the file was parsed and its root element is "arventium". On
  // failure (missing file, a file larger than SETUP_INFO_MAX_BYTES, XML
  // error, what the reader refuses (see ReadXmlMemory), another root, a path
  // whose UTF-8 form does not fit UTF8_BUFFER_BYTES) no document is kept and
  // `*failure`, when given, says why. The file is read whole through one
  // handle, then parsed from memory.
  bool Load(const std::wstring& path, std::wstring* failure = nullptr);

  // The first element named `name`, walking down through the root and the
  // first "shortcuts" element met, never back up; null when there is none.
  // The element found becomes the current one.
  xmlNodePtr FindFirstElement(const std::wstring& name);

  // The next sibling of the current element named `name`, or null.
  xmlNodePtr FindNextElement(const std::wstring& name);

  // The value of attribute `name` of the current element (character
  // references resolved); empty when absent. A value longer than
  // WIDE_BUFFER_CHARS - 1 characters is returned empty and clears `*fits`,
  // which is set otherwise; it is never cut.
  std::wstring GetAttribute(const std::wstring& name, bool* fits = nullptr);

 private:
  av::ScopedXmlDocument m_pDocument;
  xmlNodePtr m_pRoot;
  xmlNodePtr m_pCurrent;
};
