#include "setupinfo/xml_reader.h"

#include "setupinfo/xml_owners.h"

#include <libxml/parser.h>
#include <libxml/SAX2.h>
#include <libxml/globals.h>
#include <libxml/xmlerror.h>

#include "setupinfo/xml_encodings.h"

namespace {

// What one parse keeps beside libxml2's context (its _private field).
struct ParseState {
  bool bDocumentOpened = false;
  std::string strFirstError;
};

// Parses run on one thread only; the loader in force before ours.
xmlExternalEntityLoader g_pPreviousLoader = nullptr;

ParseState* StateOf(xmlParserCtxtPtr ctxt) {
  return ctxt != nullptr ? static_cast<ParseState*>(ctxt->_private) : nullptr;
}

// Opens the document itself and nothing after it: the file lies where
// low-integrity programs write, so no entity of it may reach other files.
xmlParserInputPtr OpenDocumentOnly(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
  ParseState* state = StateOf(ctxt);
  if (state == nullptr || state->bDocumentOpened) return nullptr;
  state->bDocumentOpened = true;
  return g_pPreviousLoader(url, id, ctxt);
}

void RecordError(void* user_data, xmlErrorPtr error) {
  ParseState* state = StateOf(static_cast<xmlParserCtxtPtr>(user_data));
  if (state == nullptr || error == nullptr || error->level < XML_ERR_ERROR) return;
  if (state->strFirstError.empty() && error->message != nullptr) state->strFirstError = error->message;
}

// libxml2 also knows a few names outside the table (UTF-16LE, ISO-LATIN-1 and
// the like); a document declaring one is refused here, before any content.
void StartDocumentInAcceptedEncoding(void* user_data) {
  auto ctxt = static_cast<xmlParserCtxtPtr>(user_data);
  const xmlChar* declared = ctxt->input != nullptr ? ctxt->input->encoding : nullptr;
  if (declared == nullptr) declared = ctxt->encoding;
  if (declared != nullptr && !IsAcceptedXmlEncoding(reinterpret_cast<const char*>(declared))) {
    ParseState* state = StateOf(ctxt);
    if (state != nullptr && state->strFirstError.empty()) {
      state->strFirstError = std::string("Unsupported encoding ") +
                             reinterpret_cast<const char*>(declared) + "\n";
    }
    ctxt->wellFormed = 0;
    ctxt->errNo = XML_ERR_UNSUPPORTED_ENCODING;
    xmlStopParser(ctxt);
    return;
  }
  xmlSAX2StartDocument(user_data);
}

// libxml2 reports decoding and I/O failures through its thread's error
// channel rather than the parse's; while a parse runs they are recorded with
// its errors instead of being printed.
class ScopedErrorChannel {
 public:
  explicit ScopedErrorChannel(xmlParserCtxtPtr ctxt)
      : previous_(xmlStructuredError), previous_context_(xmlStructuredErrorContext) {
    xmlSetStructuredErrorFunc(ctxt, RecordError);
  }
  ~ScopedErrorChannel() { xmlSetStructuredErrorFunc(previous_context_, previous_); }
  ScopedErrorChannel(const ScopedErrorChannel&) = delete;
  ScopedErrorChannel& operator=(const ScopedErrorChannel&) = delete;

 private:
  xmlStructuredErrorFunc previous_;
  void* previous_context_;
};

class ScopedEntityLoader {
 public:
  ScopedEntityLoader() : previous_(xmlGetExternalEntityLoader()) {
    g_pPreviousLoader = previous_;
    xmlSetExternalEntityLoader(OpenDocumentOnly);
  }
  ~ScopedEntityLoader() { xmlSetExternalEntityLoader(previous_); }
  ScopedEntityLoader(const ScopedEntityLoader&) = delete;
  ScopedEntityLoader& operator=(const ScopedEntityLoader&) = delete;

 private:
  xmlExternalEntityLoader previous_;
};

}  // namespace

xmlDocPtr ReadXmlDocument(const std::string& utf8_path, std::string* error_text) {
  RegisterXmlEncodings();
  const av::ScopedXmlParserContext context(xmlNewParserCtxt());
  if (!context) return nullptr;
  xmlParserCtxtPtr ctxt = context.Get();
  ParseState state;
  ctxt->_private = &state;
  ctxt->sax->serror = RecordError;
  ctxt->sax->startDocument = StartDocumentInAcceptedEncoding;
  ctxt->sax->externalSubset = nullptr;

  av::ScopedXmlDocument document;
  {
    ScopedEntityLoader loader;
    ScopedErrorChannel errors(ctxt);
    XmlShiftStateScope shift_state;
    // No XML_PARSE_NOENT or XML_PARSE_DTDLOAD: entities stay references and
    // no external DTD is read; XML_PARSE_DTDATTR still applies the internal
    // DTD's attribute defaults.
    document.Reset(xmlCtxtReadFile(ctxt, utf8_path.c_str(), nullptr,
                                   XML_PARSE_NONET | XML_PARSE_DTDATTR | XML_PARSE_NOWARNING));
  }
  if (!ctxt->wellFormed) document.Reset();
  if (error_text != nullptr) *error_text = state.strFirstError;
  ctxt->_private = nullptr;
  return document.Release();
}
