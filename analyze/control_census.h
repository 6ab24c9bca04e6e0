// The multi-byte controls of a document counted by class and type, read as
// the module's read loop consumes them: each ends where its length byte
// says; a pair the loop knows, long enough for its parameters, is
// recognised, any other control is skipped.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

namespace dcafft::host {

struct ControlCensus {
  std::map<std::pair<uint8_t, uint8_t>, uint64_t> recognised;  // (class, type) -> count
  std::map<std::pair<uint8_t, uint8_t>, uint64_t> skipped;     // unknown pairs, skipped by length
};

// What the read loop does with the pair: its function, or null when the
// pair is unknown to it.
const char* ControlFunction(uint8_t controlClass, uint8_t type);

// The parameter bytes the pair's function needs, or -1 for an unknown pair.
int ControlLayout(uint8_t controlClass, uint8_t type);

// Counts the controls of the document behind fd from offset origin.  False
// with errno's value in *error when a read fails.
bool CountControls(int fd, uint64_t origin, ControlCensus* census, int* error);

}  // namespace dcafft::host
