/*
 * Maps document bytes to UTF-8 through tables the RunMap constructor derives from a code page.
 * MapMany takes the 64-byte permutes where the processor has them and otherwise goes eight bytes
 * at a time; both fall back to MapEach for a block holding a longer character.
 */
#include "codepages/run_map.h"

#include <algorithm>
#include <cstring>

namespace dcafft::host {
namespace {

// Stores four bytes per character even when out moves by one, so out needs room past the end of
// the text.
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
    // Plain entries are below 0x80 and kLong is 0x80, so the top bit of any tells whether one of
    // the eight needs MapEach.
    for (int i = 0; i < 8; ++i) any |= piece[i] = single[bytes[at + static_cast<size_t>(i)]];
    if (any & 0x80) {
      out = MapEach(page, bytes + at, 8, out);
      continue;
    }
    std::memcpy(out, piece, 8);
    out += 8;
  }
  // The fewer than eight left over: of 19 bytes, the last three.
  return MapEach(page, bytes + at, count - at, out);
}

#if DCAFFT_RUN_MAP_VBMI
const bool kHasVbmi = [] {
  // Needed first, as this runs during static initialisation, perhaps before the processor data is
  // set up.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("bmi2");
}();
#endif

}  // namespace

// Only the address is kept: page must outlive the map.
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
  if (kHasVbmi) return MapWide(bytes, count, out);
#endif
  return MapPortably(bytes, count, out);
}

char* RunMap::MapEach(const uint8_t* bytes, size_t count, char* out) const {
  return dcafft::host::MapEach(*page_, bytes, count, out);
}

#if DCAFFT_RUN_MAP_VBMI
bool RunMap::Wide() { return kHasVbmi; }
#endif

char* RunMap::MapPortably(const uint8_t* bytes, size_t count, char* out) const {
  return MapByEights(*page_, single_, bytes, count, out);
}

}  // namespace dcafft::host
