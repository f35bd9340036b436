// Scanning JSON string text a block at a time.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wistrel {

// The first byte in [p, end) that a JSON string cannot hold as it is: '"', '\\' or a control
// character (below 0x20); `end` when there is none.
inline const char* findJsonSpecial(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i controlMax = _mm_set1_epi8(0x1F);
  auto special = [&](__m128i chunk) {
    __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(chunk, controlMax), controlMax);
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), control),
                        _mm_cmpeq_epi8(chunk, backslash));
  };
  while (end - p >= 32) {
    __m128i a = special(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    __m128i b = special(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
    uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(a)) |
                    (static_cast<uint32_t>(_mm_movemask_epi8(b)) << 16);
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 32;
  }
  if (end - p >= 16) {
    int mask = _mm_movemask_epi8(special(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20) return p;
  }
  return end;
}

}  // namespace wistrel
