// Runs of document bytes turned into UTF-8 through a code page, the text's
// hot path.  Most bytes of a document map to one UTF-8 byte (the code
// page's ASCII range): a run made only of those is mapped many bytes at a
// time where the processor can, the rest one character at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codepages/code_page.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define DCAFFT_RUN_MAP_VBMI 1
// Code built for the 64-byte permutes, called only where Wide() says the
// processor has them: the text's hot path inlines MapWide through it.
#define DCAFFT_VBMI_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi,bmi2")))
#endif

namespace dcafft::host {

class RunMap {
 public:
  explicit RunMap(const CodePage& page);
  // Writes the UTF-8 of bytes[0..count) at out and returns its end; out must
  // have room for longest() * count + kSlack bytes (any of them may be
  // written: whole blocks are stored, a masked store costing much more, and
  // a character as its table entry's 4 bytes).
  char* Map(const uint8_t* bytes, size_t count, char* out) const {
    // A few characters cost less one by one, here, than a call and a block,
    // but for 64-byte permutes: their one block has no loop to leave.
    if (count > kFew || wide_) return MapMany(bytes, count, out);
    for (const uint8_t* const end = bytes + count; bytes != end; ++bytes) {
      const Utf8Char& c = (*page_)[*bytes];
      std::memcpy(out, c.bytes, 4);  // the table keeps 4 bytes: one fixed copy, the length moves on
      out += c.length;
    }
    return out;
  }
  static constexpr size_t kSlack = 64;
  // The most UTF-8 bytes any byte of the code page takes (2 for those of
  // Latin-1), at least 1.
  size_t longest() const { return longest_; }
  // Map as it goes where the processor has no vector unit for it, here too.
  char* MapPortably(const uint8_t* bytes, size_t count, char* out) const;
  const CodePage& page() const { return *page_; }
#if DCAFFT_RUN_MAP_VBMI
  // Whether this processor has the permutes MapWide takes.
  static bool Wide();
  // MapWide's common case, a run of at most 64 bytes, each of one UTF-8
  // byte: mapped at out, false (and nothing written) for any other run.
  DCAFFT_VBMI_TARGET bool MapBlock(const uint8_t* bytes, size_t count, char* out) const {
    if (count > 64) return false;
    const __mmask64 k = _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(count));
    const __m512i y = Single(_mm512_maskz_loadu_epi8(k, bytes));
    if ((_mm512_movepi8_mask(y) & k) != 0) return false;
    _mm512_storeu_si512(out, y);
    return true;
  }
  // Map, 64 bytes at a time; the masked load stays within the run, the
  // store writes the whole block into the slack.  Only where Wide().
  DCAFFT_VBMI_TARGET char* MapWide(const uint8_t* bytes, size_t count, char* out) const {
    while (count != 0) {
      const size_t n = count < 64 ? count : 64;
      const __mmask64 k = _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(n));
      const __m512i y = Single(_mm512_maskz_loadu_epi8(k, bytes));
      if ((_mm512_movepi8_mask(y) & k) != 0) {  // a byte of kLong: a longer character
        out = MapEach(bytes, n, out);
      } else {
        _mm512_storeu_si512(out, y);
        out += n;
      }
      bytes += n;
      count -= n;
    }
    return out;
  }
#endif

 private:
#if DCAFFT_RUN_MAP_VBMI
  // single_'s entries for the 64 bytes of x: two 128-entry byte permutes,
  // chosen by each byte's top bit.  The tables are loaded where they are
  // used: kept across MapWide's loop, they would be put on the stack around
  // MapEach's call.
  DCAFFT_VBMI_TARGET __m512i Single(__m512i x) const {
    const __m512i low = _mm512_permutex2var_epi8(_mm512_load_si512(single_), x, _mm512_load_si512(single_ + 64));
    const __m512i high =
        _mm512_permutex2var_epi8(_mm512_load_si512(single_ + 128), x, _mm512_load_si512(single_ + 192));
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
  }
#endif
  const CodePage* page_;  // a pointer, so that a map can be assigned another page's
  size_t longest_ = 1;
  bool wide_ = false;  // runs of any length go to MapMany's 64-byte permutes
  // Each byte's one UTF-8 byte, or kLong where it takes more or none.
  alignas(64) uint8_t single_[256];
  static constexpr uint8_t kLong = 0x80;
  static constexpr size_t kFew = 8;
  char* MapMany(const uint8_t* bytes, size_t count, char* out) const;
  char* MapEach(const uint8_t* bytes, size_t count, char* out) const;  // one character at a time
};

}  // namespace dcafft::host
