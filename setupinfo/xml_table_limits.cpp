#include "setupinfo/xml_table_limits.h"

#include <libxml/xmlmemory.h>

#include <utility>

namespace {

thread_local ScopedXmlTableLimits* t_pActiveLimits = nullptr;
// What the allocator hook hands every other reallocation to.
xmlReallocFunc g_pReallocate = nullptr;

// libxml2 keeps five slots per attribute of the start tag it reads, and two
// per namespace declaration in scope.
constexpr int ATTRIBUTE_SLOTS = 5 * XML_ELEMENT_ATTRIBUTES_MAX;
constexpr int NAMESPACE_SLOTS = 2 * XML_NAMESPACES_IN_SCOPE_MAX;

}  // namespace

ScopedXmlTableLimits::ScopedXmlTableLimits(xmlParserCtxtPtr ctxt) : ctxt_(ctxt) {
  if (ctxt == nullptr || xmlMemGet(&free_, &malloc_, &realloc_, &strdup_) != 0) return;
  // Allocated as libxml2 allocates them, so that the context frees them.
  auto attributes = static_cast<const xmlChar**>(malloc_(ATTRIBUTE_SLOTS * sizeof(xmlChar*)));
  auto allocated = static_cast<int*>(malloc_(XML_ELEMENT_ATTRIBUTES_MAX * sizeof(int)));
  auto namespaces = static_cast<const xmlChar**>(malloc_(NAMESPACE_SLOTS * sizeof(xmlChar*)));
  if (attributes == nullptr || allocated == nullptr || namespaces == nullptr) {
    free_(attributes);
    free_(allocated);
    free_(namespaces);
    return;
  }
  free_(ctxt->atts);
  free_(ctxt->attallocs);
  free_(ctxt->nsTab);
  ctxt->atts = attributes;
  ctxt->attallocs = allocated;
  ctxt->maxatts = ATTRIBUTE_SLOTS;
  ctxt->nsTab = namespaces;
  ctxt->nsMax = NAMESPACE_SLOTS;
  ctxt->nsNr = 0;
  g_pReallocate = realloc_;
  xmlMemSetup(free_, malloc_, Reallocate, strdup_);
  t_pActiveLimits = this;
  ready_ = true;
}

ScopedXmlTableLimits::~ScopedXmlTableLimits() {
  if (!ready_) return;
  t_pActiveLimits = nullptr;
  xmlMemSetup(free_, malloc_, realloc_, strdup_);
}

void* ScopedXmlTableLimits::Reallocate(void* block, size_t size) {
  ScopedXmlTableLimits* limits = t_pActiveLimits;
  if (limits != nullptr && block != nullptr) {
    const xmlParserCtxtPtr ctxt = limits->ctxt_;
    std::string exceeded;
    if (block == ctxt->atts || block == ctxt->attallocs) {
      exceeded = "an element has more than " + std::to_string(XML_ELEMENT_ATTRIBUTES_MAX) + " attributes";
    } else if (block == ctxt->nsTab) {
      exceeded = "more than " + std::to_string(XML_NAMESPACES_IN_SCOPE_MAX) + " namespace declarations are in scope";
    }
    if (!exceeded.empty()) {
      if (limits->exceeded_.empty()) limits->exceeded_ = std::move(exceeded);
      return nullptr;
    }
  }
  return g_pReallocate(block, size);
}
