// Bounds on the tables libxml2 keeps while it reads a start tag. libxml2 2.9
// checks each attribute of an element against every one before it, each
// namespace declaration against the others of its element, and appends to
// the element's lists by walking them: work that grows with the square of
// their number. One element of a hundred thousand attributes, a few MiB of
// text, keeps the parser busy for minutes; a setup-information entry has five.
#pragma once

#include <libxml/parser.h>

#include <string>

// The most attributes one element may have, and the most namespace
// declarations in scope at once (an element's and its ancestors' together).
inline constexpr int XML_ELEMENT_ATTRIBUTES_MAX = 64;
inline constexpr int XML_NAMESPACES_IN_SCOPE_MAX = 32;

// For its lifetime, on the calling thread: gives `ctxt` its attribute and
// namespace tables at exactly those sizes and has libxml2's allocator refuse
// to grow them. The parser then stops at the first element beyond a bound
// with a memory error (which leaves the document possibly well-formed in
// libxml2's eyes: the caller drops it when Exceeded() says so). libxml2's
// allocator functions are the process's: one object at a time in the
// process; allocations of other threads pass through unchanged.
class ScopedXmlTableLimits {
 public:
  explicit ScopedXmlTableLimits(xmlParserCtxtPtr ctxt);
  ~ScopedXmlTableLimits();
  ScopedXmlTableLimits(const ScopedXmlTableLimits&) = delete;
  ScopedXmlTableLimits& operator=(const ScopedXmlTableLimits&) = delete;

  // False when the tables could not be allocated; the parse must not run.
  bool IsReady() const { return ready_; }

  // Empty while no bound was reached; else which one ("an element has more
  // than 64 attributes").
  const std::string& Exceeded() const { return exceeded_; }

 private:
  static void* Reallocate(void* block, size_t size);

  xmlParserCtxtPtr ctxt_;
  bool ready_ = false;
  std::string exceeded_;
  xmlFreeFunc free_ = nullptr;
  xmlMallocFunc malloc_ = nullptr;
  xmlReallocFunc realloc_ = nullptr;
  xmlStrdupFunc strdup_ = nullptr;
};
