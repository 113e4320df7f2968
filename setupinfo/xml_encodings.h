// Encoding names that the setup-information reader accepts, each tied to a
// Windows code page, and their decoders made known to libxml2.
#pragma once

#include <windows.h>

#include <cstddef>

struct XmlEncodingAlias {
  const char* pszName;  // lower case ASCII
  UINT nCodePage;
};

// The alias table: 165 names, 162 of them with a decoder.
const XmlEncodingAlias* GetXmlEncodingAliases(size_t* count);

// The code page of `name` (ASCII letters compared without case, everything
// else byte for byte), or 0 when the table does not hold it.
UINT FindXmlEncodingCodePage(const char* name);

// True when documents in `code_page` can be decoded.
bool HasXmlEncodingDecoder(UINT code_page);

// True when a document that declares `name` may be read: UTF-8 and UTF-16
// names, and every table name whose code page has a decoder.
bool IsAcceptedXmlEncoding(const char* name);

// Registers one libxml2 input handler per code page and every table name as
// an alias of it. Idempotent; registers again after xmlCleanupParser.
void RegisterXmlEncodings();
