// SHA-256 in plain C++, for every processor: the digest of the payloads
// never depends on what the processor or the system offers.
#pragma once

#include "platform/sha256.h"

// The compression function of FIPS 180-4, word by word.
void CompressSha256BlocksPortably(uint32_t state[8], const BYTE* data, size_t blocks);

class Sha256Portable : public Sha256 {
 public:
  Sha256Portable() : Sha256(CompressSha256BlocksPortably) {}
};
