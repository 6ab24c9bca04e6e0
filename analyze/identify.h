// Whether bytes look like Final-Form Text.  The format has no magic number,
// so the test weighs what the read loop would meet: printable EBCDIC
// characters, known single-byte controls, multi-byte controls whose envelope
// holds together, and lines of a plausible length.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dcafft::host {

enum class Verdict { kFinalFormText, kEbcdicText, kNotFinalFormText, kEmpty };

// As the library's dcafft_verdict_text and dcafft_verdict_name give them.
const char* VerdictText(Verdict verdict);   // "Final-Form Text", ...
const char* VerdictName(Verdict verdict);  // "final-form-text", ... for JSON

struct Evidence {
  uint64_t bytes = 0;            // looked at (the first kIdentifySample of the file)
  uint64_t characters = 0;       // printable EBCDIC characters, blanks included
  uint64_t textCharacters = 0;   // of those: letters, digits, blanks, common punctuation
  uint64_t controlBytes = 0;     // known single-byte controls and special marks
  uint64_t strayBytes = 0;       // bytes below 0x40 that are no known control
  uint64_t envelopes = 0;        // 0x2B bytes
  uint64_t wellFormed = 0;       // of those: a control class and a length that fits
  uint64_t lineEnds = 0;         // carrier returns, required line ends, page ends
  uint64_t asciiLineFeeds = 0;   // 0x25, the line feed of EBCDIC text made from ASCII
  std::string codePage;          // the code page under which most characters are letters
  uint16_t declaredCodePage = 0;  // the first code page a character-set control declares, 0 for none

  double validShare() const;     // characters, controls and envelope bytes per byte
  double textShare() const;      // textCharacters per character
  double wellFormedShare() const;
  double bytesPerLine() const;   // bytes per line end (bytes when none)
};

struct Identification {
  Verdict verdict = Verdict::kEmpty;
  double confidence = 0;  // how sure the verdict is, 0 to 1
  Evidence evidence;
};

// The confidence to three decimals, as JSON gives it: 0.943, not
// 0.94321 (nor 0.9430000000000001).
double RoundedConfidence(double confidence);

inline constexpr size_t kIdentifySample = 1 << 20;

Identification Identify(std::string_view bytes);

// Identifies the first kIdentifySample bytes of fd from offset origin,
// without moving its offset.  False with errno's value in *error when the
// read fails.
bool IdentifyDescriptor(int fd, uint64_t origin, Identification* result, int* error);

}  // namespace dcafft::host
