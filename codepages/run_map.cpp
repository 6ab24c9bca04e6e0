#include "codepages/run_map.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define DCAFFT_RUN_MAP_VBMI 1
#endif

namespace dcafft::host {
namespace {

char* MapEach(const CodePage& page, const uint8_t* bytes, size_t count, char* out) {
  for (const uint8_t* const end = bytes + count; bytes != end; ++bytes) {
    const Utf8Char& c = page[*bytes];
    std::memcpy(out, c.bytes, 4);  // the table keeps 4 bytes: one fixed copy, the length moves on
    out += c.length;
  }
  return out;
}

// Eight bytes at a time through the single-byte table; a piece with any
// longer character goes one at a time.
char* MapByEights(const CodePage& page, const uint8_t* single, const uint8_t* bytes, size_t count, char* out) {
  size_t at = 0;
  for (; at + 8 <= count; at += 8) {
    uint8_t piece[8];
    uint8_t any = 0;
    for (int i = 0; i < 8; ++i) any |= piece[i] = single[bytes[at + static_cast<size_t>(i)]];
    if (any & 0x80) {
      out = MapEach(page, bytes + at, 8, out);
      continue;
    }
    std::memcpy(out, piece, 8);
    out += 8;
  }
  return MapEach(page, bytes + at, count - at, out);
}

#if DCAFFT_RUN_MAP_VBMI
// 64 bytes at a time: two 128-entry byte permutes, chosen by each byte's top
// bit, look all 64 up at once; the masked load stays within the run, the
// store writes the whole block into the slack.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) char* MapVbmi(const CodePage& page, const uint8_t* single,
                                                                      const uint8_t* bytes, size_t count,
                                                                      char* out) {
  const __m512i t0 = _mm512_load_si512(single), t1 = _mm512_load_si512(single + 64);
  const __m512i t2 = _mm512_load_si512(single + 128), t3 = _mm512_load_si512(single + 192);
  const __m512i top = _mm512_set1_epi8(static_cast<char>(0x80));
  while (count != 0) {
    const size_t n = count < 64 ? count : 64;
    const __mmask64 k = n == 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
    const __m512i x = _mm512_maskz_loadu_epi8(k, bytes);
    const __m512i low = _mm512_permutex2var_epi8(t0, x, t1);
    const __m512i high = _mm512_permutex2var_epi8(t2, x, t3);
    const __m512i y = _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
    if (_mm512_mask_test_epi8_mask(k, y, top) != 0) {
      out = MapEach(page, bytes, n, out);
    } else {
      _mm512_storeu_si512(out, y);
      out += n;
    }
    bytes += n;
    count -= n;
  }
  return out;
}

const bool kHasVbmi = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi");
}();
#endif

}  // namespace

RunMap::RunMap(const CodePage& page) : page_(&page) {
#if DCAFFT_RUN_MAP_VBMI
  wide_ = kHasVbmi;
#endif
  for (size_t b = 0; b < 256; ++b) {
    const Utf8Char& c = page[b];
    longest_ = std::max<size_t>(longest_, c.length);
    single_[b] = c.length == 1 && static_cast<uint8_t>(c.bytes[0]) < 0x80 ? static_cast<uint8_t>(c.bytes[0]) : kLong;
  }
}

char* RunMap::MapMany(const uint8_t* bytes, size_t count, char* out) const {
#if DCAFFT_RUN_MAP_VBMI
  if (kHasVbmi) return MapVbmi(*page_, single_, bytes, count, out);
#endif
  return MapPortably(bytes, count, out);
}

char* RunMap::MapPortably(const uint8_t* bytes, size_t count, char* out) const {
  return MapByEights(*page_, single_, bytes, count, out);
}

}  // namespace dcafft::host
