// Runs of document bytes turned into UTF-8 through a code page, the text's
// hot path.  Most bytes of a document map to one UTF-8 byte (the code
// page's ASCII range): a run made only of those is mapped many bytes at a
// time where the processor can, the rest one character at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codepages/code_page.h"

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

 private:
  const CodePage* page_;  // a pointer, so that a map can be assigned another page's
  size_t longest_ = 1;
  bool wide_ = false;  // runs of any length go to MapMany's 64-byte permutes
  // Each byte's one UTF-8 byte, or kLong where it takes more or none.
  alignas(64) uint8_t single_[256];
  static constexpr uint8_t kLong = 0x80;
  static constexpr size_t kFew = 8;
  char* MapMany(const uint8_t* bytes, size_t count, char* out) const;
};

}  // namespace dcafft::host
