#include "setupinfo/xml_reader.h"

#include "setupinfo/xml_owners.h"

#include <algorithm>
#include <climits>

#include <libxml/parser.h>
#include <libxml/SAX2.h>
#include <libxml/globals.h>
#include <libxml/xmlerror.h>

#include "platform/scoped_handle.h"
#include "setupinfo/xml_encodings.h"
#include "setupinfo/xml_table_limits.h"

namespace {

// What one parse keeps beside libxml2's context (its _private field).
struct ParseState {
  std::string strFirstError;
  std::string strRefusal;  // what the reader refuses in a document it may well read
};

ParseState* StateOf(xmlParserCtxtPtr ctxt) {
  return ctxt != nullptr ? static_cast<ParseState*>(ctxt->_private) : nullptr;
}

// Opens nothing: the document is parsed from memory, and the file lies where
// low-integrity programs write, so no entity of it may reach other files.
xmlParserInputPtr OpenNothing(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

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

// A document type's internal subset is where entities and attribute defaults
// are declared: text that libxml2 expands at every reference or copies into
// every element, so a file of a few KiB grows into hundreds of MiB and hours
// of work, and its other declarations hold costs of their own. No
// setup-information file needs one; a document that has one is refused
// before its first declaration is read. The callback comes right after the
// type's name and external identifier, where an internal subset begins with
// "[". An external subset is never loaded.
void DeclareDocumentTypeWithoutSubset(void* user_data, const xmlChar* name, const xmlChar* external_id,
                                      const xmlChar* system_id) {
  auto ctxt = static_cast<xmlParserCtxtPtr>(user_data);
  if (ctxt->input != nullptr && ctxt->input->cur != nullptr && *ctxt->input->cur == '[') {
    ParseState* state = StateOf(ctxt);
    if (state != nullptr) {
      state->strRefusal = "its document type has an internal subset (declarations of entities, attribute "
                          "defaults and the like), which is not read";
    }
    ctxt->wellFormed = 0;
    xmlStopParser(ctxt);
    return;
  }
  xmlSAX2InternalSubset(user_data, name, external_id, system_id);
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
    xmlSetExternalEntityLoader(OpenNothing);
  }
  ~ScopedEntityLoader() { xmlSetExternalEntityLoader(previous_); }
  ScopedEntityLoader(const ScopedEntityLoader&) = delete;
  ScopedEntityLoader& operator=(const ScopedEntityLoader&) = delete;

 private:
  xmlExternalEntityLoader previous_;
};

}  // namespace

DWORD ReadFileWithin(const std::wstring& path, DWORD max_bytes, std::string* bytes) {
  bytes->clear();
  const av::ScopedFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return ::GetLastError();
  LARGE_INTEGER size = {};
  if (!::GetFileSizeEx(file.Get(), &size)) return ::GetLastError();
  if (size.QuadPart > max_bytes) return ERROR_FILE_TOO_LARGE;
  // The size may change after it was read: read on to the end, but never
  // beyond one byte more than allowed.
  bytes->resize(static_cast<size_t>(size.QuadPart) + 1);
  size_t filled = 0;
  for (;;) {
    if (filled == bytes->size()) {
      if (filled > max_bytes) {
        bytes->clear();
        return ERROR_FILE_TOO_LARGE;
      }
      bytes->resize(std::min<size_t>(static_cast<size_t>(max_bytes) + 1, filled * 2 + 4096));
    }
    DWORD read = 0;
    const DWORD wanted = static_cast<DWORD>(bytes->size() - filled);
    if (!::ReadFile(file.Get(), &(*bytes)[filled], wanted, &read, nullptr)) {
      const DWORD error = ::GetLastError();
      bytes->clear();
      return error;
    }
    if (read == 0) break;
    filled += read;
  }
  bytes->resize(filled);
  return ERROR_SUCCESS;
}

xmlDocPtr ReadXmlDocument(const std::string& utf8_path, std::string* error_text) {
  if (error_text != nullptr) error_text->clear();
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8_path.c_str(), -1, nullptr, 0);
  if (length <= 0) return nullptr;
  std::wstring path(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8_path.c_str(), -1, &path[0], length);
  path.resize(static_cast<size_t>(length) - 1);
  std::string bytes;
  if (ReadFileWithin(path, SETUP_INFO_MAX_BYTES, &bytes) != ERROR_SUCCESS) return nullptr;
  return ReadXmlMemory(bytes, error_text);
}

xmlDocPtr ReadXmlMemory(const std::string& bytes, std::string* error_text, bool* refused) {
  if (refused != nullptr) *refused = false;
  if (error_text != nullptr) error_text->clear();
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return nullptr;
  RegisterXmlEncodings();
  const av::ScopedXmlParserContext context(xmlNewParserCtxt());
  if (!context) return nullptr;
  xmlParserCtxtPtr ctxt = context.Get();
  ParseState state;
  ctxt->_private = &state;
  ctxt->sax->serror = RecordError;
  ctxt->sax->startDocument = StartDocumentInAcceptedEncoding;
  ctxt->sax->internalSubset = DeclareDocumentTypeWithoutSubset;
  ctxt->sax->externalSubset = nullptr;

  av::ScopedXmlDocument document;
  {
    ScopedEntityLoader loader;
    ScopedErrorChannel errors(ctxt);
    XmlShiftStateScope shift_state;
    ScopedXmlTableLimits limits(ctxt);
    if (!limits.IsReady()) return nullptr;
    // No XML_PARSE_NOENT, XML_PARSE_DTDLOAD or XML_PARSE_DTDATTR: nothing is
    // expanded, loaded or defaulted from a document type.
    document.Reset(xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOWARNING));
    if (!limits.Exceeded().empty() && state.strRefusal.empty()) state.strRefusal = limits.Exceeded();
  }
  ctxt->_private = nullptr;
  // A bound reached stops the parse with a memory error, which leaves libxml2
  // a document it may call well-formed.
  if (!state.strRefusal.empty() || !ctxt->wellFormed) document.Reset();
  if (refused != nullptr) *refused = !state.strRefusal.empty();
  if (error_text != nullptr) *error_text = state.strRefusal.empty() ? state.strFirstError : state.strRefusal;
  return document.Release();
}
