// Parses one XML file for the setup-information reader: no network, no
// external entities or external DTD, and only the encodings of the alias
// table (xml_encodings.h).
#pragma once

#include <libxml/tree.h>

#include <string>

// The document at `utf8_path` (UTF-8 file name), or null when it cannot be
// read or is not well-formed. Defaults declared in the internal DTD are added
// to the elements' attributes. The caller frees the document with xmlFreeDoc.
// `error_text`, when given, receives the parser's first error message
// ("Unsupported encoding koi8-u\n" and the like); libxml2 prints nothing.
xmlDocPtr ReadXmlDocument(const std::string& utf8_path, std::string* error_text);
