// Deterministic mutation of seed inputs: the same seed and iteration always
// give the same bytes, so that any failing input can be made again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace avfuzz {

// A small fast generator (SplitMix64); its whole state is one number.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  // A number in [0, bound); 0 when bound is 0.
  size_t Below(size_t bound);
  bool OneIn(size_t n) { return Below(n) == 0; }

 private:
  uint64_t state_;
};

// The generator of one iteration of a run: independent of every other
// iteration, so that `iteration` alone replays it.
Random RandomForIteration(uint64_t seed, uint64_t iteration, uint64_t stream);

// Applies one to eight mutations to a copy of `input`: byte flips, byte
// overwrites, inserts of random or interesting bytes, deletes, a splice with
// another seed, truncation, repeats of a chunk. Never grows the result
// beyond `max_size` bytes.
std::string Mutate(const std::string& input, const std::vector<std::string>& seeds, Random* random,
                   size_t max_size);

}  // namespace avfuzz
