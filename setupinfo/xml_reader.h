// Parses one XML file for the setup-information reader: no network, no
// document type declarations of its own (entities, attribute defaults), no
// external DTD, only the encodings of the alias table (xml_encodings.h), and
// elements within the bounds of xml_table_limits.h.
#pragma once

#include <windows.h>

#include <libxml/tree.h>

#include <string>

// The largest setup-information file that is parsed. It holds a handful of
// entries; a larger one is refused before any byte is parsed, so the memory a
// parse takes stays bounded whatever the user's programs put there.
inline constexpr DWORD SETUP_INFO_MAX_BYTES = 4 * 1024 * 1024;

// Reads the whole file `path` through one handle into `bytes`: its size is
// checked on that handle and never more than `max_bytes` + 1 bytes are read,
// so a file that grows meanwhile is caught too. ERROR_FILE_TOO_LARGE when it
// holds more than `max_bytes`, else the system's error of the open or read.
DWORD ReadFileWithin(const std::wstring& path, DWORD max_bytes, std::string* bytes);

// The document held in `bytes`, on the terms of ReadXmlDocument; nothing
// outside `bytes` is read. Null when it is not well-formed, and null with
// `*refused` set (when given) when it holds what the reader refuses, well-
// formed or not: a document type with an internal subset, or an element
// beyond XML_ELEMENT_ATTRIBUTES_MAX or XML_NAMESPACES_IN_SCOPE_MAX.
// `error_text` then says which ("an element has more than 64 attributes").
xmlDocPtr ReadXmlMemory(const std::string& bytes, std::string* error_text, bool* refused = nullptr);

// The document at `utf8_path` (UTF-8 file name), read by ReadFileWithin with
// SETUP_INFO_MAX_BYTES and parsed from memory, or null when it cannot be
// read, is larger, is not well-formed or is refused (see ReadXmlMemory). The
// caller frees the document with xmlFreeDoc.
// `error_text`, when given, receives the parser's first error message
// ("Unsupported encoding koi8-u\n" and the like); libxml2 prints nothing.
xmlDocPtr ReadXmlDocument(const std::string& utf8_path, std::string* error_text);
