// Whether a document is well formed: the faults of its structure, each at
// its offset, found in one pass over its bytes as the read loop would meet
// them.  The pass keeps a few bytes of state whatever the document's size;
// it lists the first kFindingsListed findings and counts the rest, so that
// a hostile file of millions of faults costs no more memory than a clean one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dcafft::host {

inline constexpr size_t kFindingsListed = 100;
// Tab stops past this (22 inches, 220 columns at ten an inch) lie beyond
// any paper the format was printed on; before 0, left of the margin.
inline constexpr int32_t kWidestPageTwips = 22 * 1440;

struct Finding {
  uint64_t offset;      // of the control or byte at fault, from the start of the document
  const char* kind;     // a fixed identifier: "control-cut-short", ...
  std::string message;  // the fault in words, with its values
};

struct WellFormedness {
  uint64_t findingCount = 0;      // every finding
  std::vector<Finding> findings;  // the first kFindingsListed, in the order found
  bool wellFormed() const { return findingCount == 0; }
};

// Fed the document's bytes in order, in pieces of any size; Finish after
// the last.  Offsets count from the first byte fed.
class WellFormedCheck {
 public:
  void Feed(const uint8_t* bytes, size_t count);
  void Finish();
  const WellFormedness& result() const { return result_; }

 private:
  enum class State : uint8_t { kText, kClass, kLength, kType, kUnits, kStops, kSkip };
  void Byte(uint8_t b);
  void ControlBegun();  // class, length and type read
  void ControlEnded();  // its last parameter byte read
  // Counts a finding; true when it is among those listed, which the caller
  // then words (Add): past the list, a finding costs a count.
  bool Listed();
  void Add(uint64_t offset, const char* kind, std::string message);

  WellFormedness result_;
  uint64_t at_ = 0;              // offset of the next byte
  State state_ = State::kText;
  uint64_t control_ = 0;         // offset of the current control's 0x2B
  uint8_t class_ = 0, length_ = 0, type_ = 0;
  uint32_t left_ = 0;            // parameter bytes of the current control still to come
  bool acts_ = false;            // the read loop runs the control's function
  uint8_t units_ = 0;            // of the tab-stop list: 1 twips, else columns
  uint32_t stop_ = 0;            // tab stops read from the current list
  uint8_t entry_[3] = {};        // the tab stop being read
  uint32_t entryAt_ = 0;         // its bytes so far
  uint64_t entryOffset_ = 0;
  uint8_t script_ = 0;           // the open script shift, 0x09 or 0x38, or 0
  uint64_t scriptOffset_ = 0;
  uint64_t attributeOn_[3] = {};  // bold, underline, overstrike: offset of the control that set it, plus one; 0 when off
};

}  // namespace dcafft::host
