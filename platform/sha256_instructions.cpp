#include "platform/sha256_instructions.h"

#include <cpuid.h>
#include <immintrin.h>

// The state is kept as the instructions want it: ABEF and CDGH. The stack is
// realigned on entry, as a 32-bit thread's stack need not be 16-byte aligned.
__attribute__((target("sha,ssse3,sse4.1"), force_align_arg_pointer)) void CompressSha256BlocksWithInstructions(
    uint32_t state[8], const BYTE* data, size_t blocks) {
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
  __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abef_before = abef;
    const __m128i cdgh_before = cdgh;
    __m128i words[16];
    for (int group = 0; group < 16; ++group) {
      if (group < 4) {
        words[group] = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * group)), byte_swap);
      } else {
        // W[t-16] + s0(W[t-15]) + W[t-7], then + s1(W[t-2]).
        const __m128i partial =
            _mm_add_epi32(_mm_sha256msg1_epu32(words[group - 4], words[group - 3]),
                          _mm_alignr_epi8(words[group - 1], words[group - 2], 4));
        words[group] = _mm_sha256msg2_epu32(partial, words[group - 1]);
      }
      __m128i message = _mm_add_epi32(
          words[group], _mm_load_si128(reinterpret_cast<const __m128i*>(&SHA256_ROUND_CONSTANTS[4 * group])));
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
      message = _mm_shuffle_epi32(message, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), _mm_alignr_epi8(dchg, feba, 8));
}

bool HasSha256Instructions() {
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const bool ssse3 = (ecx & bit_SSSE3) != 0;
  const bool sse41 = (ecx & bit_SSE4_1) != 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  return ssse3 && sse41 && (ebx & bit_SHA) != 0;
}
