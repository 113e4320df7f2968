// Seed inputs too big to commit: made in code, the same every run.
#pragma once

#include <string>
#include <vector>

namespace avfuzz {

// Setup-information documents: deep nesting on both sides of the parser's
// depth limit, attribute values on both sides of the wrapper's buffer, many
// entries, nested entities, long shifted runs in the stateful code pages.
std::vector<std::string> GeneratedXmlSeeds();

// Command lines (UTF-8) on both sides of the tokenizer's capacity, with long
// tokens, many pairs and many quotes.
std::vector<std::string> GeneratedCommandLineSeeds();

}  // namespace avfuzz
