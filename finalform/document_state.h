// The state block: what must outlive one VwStreamRead, copied out and back
// in whole by VwGetData and VwSetData, and the instance's working fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "interface/filter_api.h"

namespace dcafft {

inline constexpr int kMaxTabStops = 40;

// Layout promise: streamPos is the first field; the block is 216 bytes with
// no implicit padding and no pointers, so a copy taken from one instance
// means the same in another.  Hosts store it and hand it back; they do not
// look inside.  A block that comes back through VwSetData is taken as it
// comes, so every field is bounded before it serves as an index.
struct ProcData {
  uint32_t streamPos;               // set by VwStreamTell, used by VwStreamSeek; unchanged at open
  int16_t tabCount;                 // stops of the list read last, 0..40; open: 0
  uint16_t reserved0;               // keeps tabStops aligned; nothing reads it
  int32_t tabStops[kMaxTabStops];   // stop positions in twips, in list order; open: all 0
  int32_t leftIndent;               // twips; 0 at every read
  int32_t firstIndent;              // twips, first line of an indent; 0 at every read
  uint32_t tabCtlPos;               // offset of the 0x2B of the latest tab-stop control; open: 0
  uint16_t lineHeight;              // twips; open: 240
  uint16_t lineSpacing;             // half lines; open: 2
  int16_t indentLevel;              // indent tabs since the last reset; open: 0
  int16_t scriptState;              // 0 none, 1 superscript, -1 subscript; 0 at every read
  uint8_t attr2On;                  // attribute 2 in force; open: 0
  uint8_t attr4On;                  // attribute 4 in force; open: 0
  uint8_t attr12On;                 // attribute 12 in force; open: 0
  uint8_t alignment;                // 1 left, 4 justified; open and every read: 1
  uint16_t fontId;                  // font identifier; open: 0
  uint16_t fontSize;                // size value / 6; open: 24
  uint8_t reserved[20];             // travels with the block; nothing reads it
};

static_assert(sizeof(ProcData) == VW_PROC_DATA_SIZE);
static_assert(offsetof(ProcData, streamPos) == 0);
static_assert(std::is_trivially_copyable_v<ProcData>);
static_assert(std::is_standard_layout_v<ProcData>);

// Opening values and units.
inline constexpr uint16_t kOpeningLineHeight = 240;
inline constexpr uint16_t kOpeningLineSpacing = 2;
inline constexpr uint16_t kOpeningFontSize = 24;
inline constexpr int32_t kTwipsPerColumn = 144;

enum ScriptState : int16_t { kSubscript = -1, kNoShift = 0, kSuperscript = 1 };

inline constexpr int kPendingRunCapacity = 512;

// One entry of the pending run: the byte that put it there.
enum PendingEntry : uint8_t { kPendingTab = 0x05, kPendingBlank = 0x40 };

// The line spacing reported by SoSpacing: the two 16-bit fields multiplied
// in 32 bits, taken as signed and halved toward zero.
inline int32_t LineSpacingTwips(const ProcData& data) {
  const uint32_t product = uint32_t{data.lineHeight} * uint32_t{data.lineSpacing};
  return static_cast<int32_t>(product) / 2;
}

}  // namespace dcafft
