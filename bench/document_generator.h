// Deterministic Final-Form Text documents for the benchmarks: three kinds of
// ordinary document, a hostile mix, and each hostile pattern on its own.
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
  kBlankRuns,       // runs of 1000 to 5000 blanks and tabs, each after a full tab-stop list
  kShortLengths,    // controls of length 0 and 1, each swallowing almost 64 KiB
  kTabLists,        // a full tab-stop list, then 1000 short lines: most lines far from it
};

// Every kind, in the order the benchmarks print them.
inline constexpr DocumentKind kAllKinds[] = {
    DocumentKind::kRealistic, DocumentKind::kCharacterHeavy, DocumentKind::kControlHeavy,
    DocumentKind::kHostile,   DocumentKind::kBlankRuns,      DocumentKind::kShortLengths,
    DocumentKind::kTabLists};

// The hostile kinds are read by a host that stops at every line end.
inline bool IsHostile(DocumentKind kind) {
  return kind == DocumentKind::kHostile || kind == DocumentKind::kBlankRuns ||
         kind == DocumentKind::kShortLengths || kind == DocumentKind::kTabLists;
}

const char* KindName(DocumentKind kind);
bool KindFromName(const std::string& name, DocumentKind* kind);

// Exactly bytes bytes of a document of that kind; the same every time.
std::vector<uint8_t> MakeDocument(DocumentKind kind, size_t bytes);

}  // namespace dcafft::bench
