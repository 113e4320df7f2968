// SHA-256 by the processor's SHA extensions, where it has them.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>

// Whether this processor has the SHA, SSSE3 and SSE4.1 instructions that
// Sha256Instructions uses (Intel since Goldmont and Ice Lake, AMD since Zen).
bool HasSha256Instructions();

// A SHA-256 computation over bytes given piece by piece. Only to be used
// where HasSha256Instructions() is true.
class Sha256Instructions {
 public:
  void Add(const BYTE* data, size_t size);
  // The digest of everything added; the object is spent afterwards.
  std::array<BYTE, 32> Finish();

 private:
  uint32_t state_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  BYTE pending_[64] = {};
  size_t pendingSize_ = 0;
  uint64_t totalSize_ = 0;
};
