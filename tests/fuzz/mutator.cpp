#include "tests/fuzz/mutator.h"

#include <algorithm>

namespace avfuzz {

namespace {

// Bytes that the parsers treat specially: markup, quotes, blanks, escape and
// shift bytes of the stateful code pages, lead bytes, byte-order marks.
const char INTERESTING[] =
    "<>&;\"' \t\r\n=?!-[]%#/~{}\x1b\x0e\x0f$()BJ@"
    "\x80\x81\x8e\x8f\xa1\xc7\xd8\xdc\xef\xbb\xbf\xfe\xff";

const char* const TOKENS[] = {
    "<!DOCTYPE arventium [", "<!ENTITY e \"&e;\">", "<!ATTLIST shortcut id CDATA \"d\">", "&e;", "&#x0;",
    "&#xD800;", "<![CDATA[", "]]>", "<!--", "-->", "<?xml version=\"1.0\" encoding=\"", "\"?>",
    "<shortcut id=\"", "<shortcuts>", "</shortcuts>", "</arventium>", "\x1b$B", "\x1b(B", "\x1b(J",
    "\x1b$)C", "~{", "~}", "~~", "\xef\xbb\xbf", "\xff\xfe", "\xfe\xff", " -K ", " -X ", " -US ", " /S ",
    ".exe", "'", "\"",
};

std::string RandomBytes(Random* random, size_t count) {
  std::string bytes;
  for (size_t i = 0; i < count; ++i) {
    if (random->OneIn(2)) {
      bytes += INTERESTING[random->Below(sizeof(INTERESTING) - 1)];
    } else {
      bytes += static_cast<char>(random->Below(256));
    }
  }
  return bytes;
}

void MutateOnce(std::string* data, const std::vector<std::string>& seeds, Random* random) {
  const size_t size = data->size();
  switch (random->Below(9)) {
    case 0:  // flip one bit
      if (size > 0) (*data)[random->Below(size)] ^= static_cast<char>(1u << random->Below(8));
      break;
    case 1:  // overwrite a few bytes
      for (size_t n = 1 + random->Below(4); n > 0 && size > 0; --n) {
        (*data)[random->Below(size)] = RandomBytes(random, 1)[0];
      }
      break;
    case 2:  // insert random or interesting bytes
      data->insert(random->Below(size + 1), RandomBytes(random, 1 + random->Below(8)));
      break;
    case 3: {  // insert a token of the grammars
      const char* token = TOKENS[random->Below(sizeof(TOKENS) / sizeof(TOKENS[0]))];
      data->insert(random->Below(size + 1), token);
      break;
    }
    case 4:  // delete a range
      if (size > 0) {
        const size_t at = random->Below(size);
        data->erase(at, 1 + random->Below(std::min<size_t>(size - at, 64)));
      }
      break;
    case 5: {  // splice: a part of another seed replaces the tail or is inserted
      const std::string& other = seeds[random->Below(seeds.size())];
      if (other.empty()) break;
      const size_t from = random->Below(other.size());
      const std::string part = other.substr(from, 1 + random->Below(other.size() - from));
      const size_t at = random->Below(size + 1);
      if (random->OneIn(2)) {
        data->replace(at, std::string::npos, part);
      } else {
        data->insert(at, part);
      }
      break;
    }
    case 6:  // truncate
      if (size > 0) data->resize(random->Below(size));
      break;
    case 7: {  // repeat a chunk
      if (size == 0) break;
      const size_t at = random->Below(size);
      const std::string chunk = data->substr(at, 1 + random->Below(std::min<size_t>(size - at, 256)));
      std::string repeated;
      for (size_t n = 2 + random->Below(random->OneIn(8) ? 200 : 8); n > 0; --n) repeated += chunk;
      data->insert(at, repeated);
      break;
    }
    default: {  // swap two bytes
      if (size < 2) break;
      std::swap((*data)[random->Below(size)], (*data)[random->Below(size)]);
      break;
    }
  }
}

}  // namespace

uint64_t Random::Next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

size_t Random::Below(size_t bound) { return bound == 0 ? 0 : static_cast<size_t>(Next() % bound); }

Random RandomForIteration(uint64_t seed, uint64_t iteration, uint64_t stream) {
  Random mixer(seed ^ (iteration * 0xD1B54A32D192ED03ull) ^ (stream << 56));
  return Random(mixer.Next());
}

std::string Mutate(const std::string& input, const std::vector<std::string>& seeds, Random* random,
                   size_t max_size) {
  std::string data = input;
  for (size_t n = 1 + random->Below(random->OneIn(4) ? 8 : 3); n > 0; --n) {
    MutateOnce(&data, seeds, random);
    if (data.size() > max_size) data.resize(max_size);
  }
  return data;
}

}  // namespace avfuzz
