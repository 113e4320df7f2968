// Owners for what libxml2 allocates.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "platform/scoped_handle.h"

namespace av {

struct XmlDocumentTraits {
  using Type = xmlDocPtr;
  static Type Invalid() { return nullptr; }
  static void Free(Type h) { xmlFreeDoc(h); }
};

struct XmlParserContextTraits {
  using Type = xmlParserCtxtPtr;
  static Type Invalid() { return nullptr; }
  static void Free(Type h) { xmlFreeParserCtxt(h); }
};

struct XmlStringTraits {  // strings libxml2 returns for the caller to free
  using Type = xmlChar*;
  static Type Invalid() { return nullptr; }
  static void Free(Type h) { xmlFree(h); }
};

using ScopedXmlDocument = ScopedResource<XmlDocumentTraits>;
using ScopedXmlParserContext = ScopedResource<XmlParserContextTraits>;
using ScopedXmlString = ScopedResource<XmlStringTraits>;

}  // namespace av
