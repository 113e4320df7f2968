// SHA-256 by the processor's SHA extensions, where it has them.
#pragma once

#include "platform/sha256.h"

// Whether this processor has the SHA, SSSE3 and SSE4.1 instructions that
// CompressSha256BlocksWithInstructions uses (Intel since Goldmont and Ice
// Lake, AMD since Zen).
bool HasSha256Instructions();

// The compression function by those instructions. Only to be called where
// HasSha256Instructions() is true.
void CompressSha256BlocksWithInstructions(uint32_t state[8], const BYTE* data, size_t blocks);

// A SHA-256 computation by the instructions. Only to be used where
// HasSha256Instructions() is true.
class Sha256Instructions : public Sha256 {
 public:
  Sha256Instructions() : Sha256(CompressSha256BlocksWithInstructions) {}
};
