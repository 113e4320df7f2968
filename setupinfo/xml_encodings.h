// Encoding names that the setup-information reader accepts, each tied to a
// Windows code page, and their decoders made known to libxml2.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>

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

// The system calls the decoders make, replaceable in tests, so that the
// stateful code pages (ISO-2022-JP, ISO-2022-KR, HZ) are tested also where
// the test machine's system lacks them.
struct XmlDecoderSystem {
  int(WINAPI* multiByteToWideChar)(UINT, DWORD, LPCCH, int, LPWSTR, int) = ::MultiByteToWideChar;
  BOOL(WINAPI* isValidCodePage)(UINT) = ::IsValidCodePage;
};
XmlDecoderSystem& GetXmlDecoderSystem();

// The shift state of one document in a stateful code page (50220, 50225,
// 52936), carried from one run of its bytes to the next. libxml2 hands a
// decoder the document in runs and gives it no place of its own to keep
// state, so the reader of a document holds one of these on its thread for
// the whole read; each run is then decoded with the state in force where it
// starts. Without one, every run starts in the initial state. Scopes nest;
// the innermost one is used.
class XmlShiftStateScope {
 public:
  XmlShiftStateScope();
  ~XmlShiftStateScope();
  XmlShiftStateScope(const XmlShiftStateScope&) = delete;
  XmlShiftStateScope& operator=(const XmlShiftStateScope&) = delete;

  // The innermost scope of the calling thread, or null.
  static XmlShiftStateScope* Current();

  struct State;  // defined by the decoders
  State& GetState() { return *state_; }

 private:
  std::unique_ptr<State> state_;
  XmlShiftStateScope* previous_;
};
