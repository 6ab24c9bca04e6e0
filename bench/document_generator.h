// Deterministic Final-Form Text documents for the benchmarks, of four kinds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dcafft::bench {

enum class DocumentKind {
  kRealistic,       // prose in lines, with tab stops, tables, attributes, marks, page ends
  kCharacterHeavy,  // letters and blanks, a carrier return every line, almost no controls
  kControlHeavy,    // a multi-byte control every few bytes
  kHostile,         // long blank runs, lengths 0 and 1, tab-stop lists between short lines
};

const char* KindName(DocumentKind kind);
bool KindFromName(const std::string& name, DocumentKind* kind);

// Exactly bytes bytes of a document of that kind; the same every time.
std::vector<uint8_t> MakeDocument(DocumentKind kind, size_t bytes);

}  // namespace dcafft::bench
