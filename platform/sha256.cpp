#include "platform/sha256.h"

#include <cstring>

void Sha256::Add(const BYTE* data, size_t size) {
  totalSize_ += size;
  if (pendingSize_ > 0) {
    const size_t taken = size < 64 - pendingSize_ ? size : 64 - pendingSize_;
    std::memcpy(pending_ + pendingSize_, data, taken);
    pendingSize_ += taken;
    data += taken;
    size -= taken;
    if (pendingSize_ < 64) return;
    compress_(state_, pending_, 1);
    pendingSize_ = 0;
  }
  if (size >= 64) compress_(state_, data, size / 64);
  std::memcpy(pending_, data + size / 64 * 64, size % 64);
  pendingSize_ = size % 64;
}

std::array<BYTE, 32> Sha256::Finish() {
  // 0x80, zeros up to 56 bytes of the last block, the length in bits.
  const uint64_t bits = totalSize_ * 8;
  BYTE tail[128] = {0x80};
  const size_t tail_size = (pendingSize_ < 56 ? 56 : 120) - pendingSize_;
  for (int i = 0; i < 8; ++i) tail[tail_size + i] = static_cast<BYTE>(bits >> (56 - 8 * i));
  Add(tail, tail_size + 8);
  std::array<BYTE, 32> digest;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<BYTE>(state_[i] >> (24 - 8 * j));
  }
  return digest;
}
