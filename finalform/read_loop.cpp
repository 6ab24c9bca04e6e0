// ReadChunk, the work of VwStreamRead: one chunk of the document, from the current position to a
// line end at which the host asks to stop, or to the end of the data.
//
// Characters and blanks are by far the most common bytes: runs of them are
// taken straight from the reader's buffer, their end found in a classified
// 64-byte window; every other byte goes through one switch.  Blanks and
// tabs are held in the pending run and reported just before the next thing
// that produces output or ends a line, so controls met in between reach the
// host first.  A chunk ends only at a clean point: just after a line end
// that breaks, with nothing pending.
#include <array>
#include <cstddef>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "finalform/controls.h"
#include "finalform/read_loop.h"
#include "finalform/tab_stops.h"
#include "finalform/output_routines.h"

namespace dcafft {
namespace {

enum Control : int16_t {
  kTab = 0x05,
  kCarrierReturnEndingIndents = 0x06,
  kSuperscriptShift = 0x09,
  kLineEnd0C = 0x0C,
  kCarrierReturn = 0x0D,
  kLineEnd15 = 0x15,
  kBackspace16 = 0x16,
  kBackspace1A = 0x1A,
  kControlPrefix = 0x2B,
  kBackspace36 = 0x36,
  kSubscriptShift = 0x38,
  kIndentTab = 0x39,
  kLineEndWithMark = 0x3A,
  kBlank = 0x40,
  kMark41 = 0x41,
  kMark60 = 0x60,
  kMarkCA = 0xCA,
};

// Indexed by byte + 1, so that the end of the data has a slot of its own.
constexpr std::array<bool, 257> BuildCharacterTable() {
  std::array<bool, 257> table{};
  for (int byte = 0; byte <= 0xFF; ++byte)
    table[static_cast<size_t>(byte + 1)] =
        (byte >= 0x42 && byte <= 0x5F) || (byte >= 0x61 && byte != kMarkCA);
  return table;
}
constexpr std::array<bool, 257> kIsCharacter = BuildCharacterTable();

// Whether a byte is reported at once, by the byte and by whether the byte
// after it is a character: characters always, a blank when a character
// follows.  One lookup, so that text costs one well-predicted test per byte.
constexpr std::array<bool, 512> BuildReportNowTable() {
  std::array<bool, 512> table{};
  for (size_t byte = 0; byte <= 0xFF; ++byte) {
    table[byte * 2] = kIsCharacter[byte + 1];
    table[byte * 2 + 1] = kIsCharacter[byte + 1] || byte == kBlank;
  }
  return table;
}
constexpr std::array<bool, 512> kReportNow = BuildReportNowTable();

void AdvanceColumn(FilterProc* proc) {
  proc->column = static_cast<int16_t>(proc->column + 1);
  proc->lineHasOutput = 1;
}

void HoldPending(FilterProc* proc, PendingEntry entry) {
  // A full run is reported first: nothing is ever stored past it.
  if (proc->pendingCount == kPendingRunCapacity) FlushPendingRun(proc);
  proc->pending[proc->pendingCount++] = entry;
}

void StartLineAt(FilterProc* proc, int16_t column) {
  proc->column = column;
  proc->lineHasOutput = 0;
}

// A mark that the host receives in the marks' own character set.
void ReportBracketedMark(FilterProc* proc, uint16_t code) {
  FlushIfPending(proc);
  SoCharSet(proc, VW_CHARSET_MARKS);
  SoSpecial(proc, code);
  SoCharSet(proc, VW_CHARSET_DOCUMENT);
  AdvanceColumn(proc);
}

// True when the host asks to stop at this line end (0x06, 0x0C, 0x0D, 0x15).
bool BreakStops(FilterProc* proc, uint8_t byte) {
  FlushIfPending(proc);
  SoLineEnd(proc, byte);
  return SoBreak(proc, SO_BREAK_LINE_END) == SO_BREAK_STOP;
}

void ShiftScript(FilterProc* proc, ScriptState toward) {
  int16_t& state = proc->data.scriptState;
  if (state == toward) return;  // a second shift of the same kind
  if (state == kNoShift) {
    state = toward;
    SoFormat(proc, VW_FORMAT_ATTRIBUTE,
             toward == kSuperscript ? VW_ATTR_SUPERSCRIPT : VW_ATTR_SUBSCRIPT, 1, 0);
  } else {
    CloseScript(proc);  // the other kind returns to the baseline
  }
}

void IndentTab(FilterProc* proc) {
  ProcData& data = proc->data;
  FlushIfPending(proc);
  data.indentLevel = static_cast<int16_t>(data.indentLevel + 1);
  const int16_t target = TabTarget(proc, proc->column);
  data.leftIndent = int32_t{target} * kTwipsPerColumn;
  if (proc->lineHasOutput == 0)
    data.firstIndent = data.leftIndent;
  else
    SoSpecial(proc, VW_SPECIAL_TAB);
  proc->column = target;
  SoFormat(proc, VW_FORMAT_INDENTS, data.leftIndent, 0, data.firstIndent);
}

void AnnounceState(FilterProc* proc) {
  const ProcData& data = proc->data;
  SoFormat(proc, VW_FORMAT_INDENTS, 0, 0, 0);
  SoFormat(proc, VW_FORMAT_ALIGNMENT, VW_ALIGN_LEFT, 0, 0);
  if (data.attr2On) SoFormat(proc, VW_FORMAT_ATTRIBUTE, VW_ATTR_2, 1, 0);
  if (data.attr4On) SoFormat(proc, VW_FORMAT_ATTRIBUTE, VW_ATTR_4, 1, 0);
  if (data.attr12On) SoFormat(proc, VW_FORMAT_ATTRIBUTE, VW_ATTR_12, 1, 0);
  SoFontId(proc, data.fontId);
  SoFontSize(proc, data.fontSize);
  SoSpacing(proc, LineSpacingTwips(data));
}

void Character(FilterProc* proc, uint8_t byte) {
  FlushIfPending(proc);
  AdvanceColumn(proc);
  SoChar(proc, byte);
}

// Whether the byte at cur is reported at once; cur[1] must be readable.
inline bool ReportsNow(const uint8_t* cur) {
  return kReportNow[cur[0] * 2u + kIsCharacter[cur[1] + 1u]];
}

#if defined(__SSE2__)
// One bit a byte of the sixteen at cur: set for characters.
inline uint32_t CharacterBits(const uint8_t* cur) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur));
  const __m128i low = _mm_set1_epi8(0x41);
  // Not characters: 0x00 to 0x41, 0x60 and 0xCA.
  const __m128i belowCharacters = _mm_cmpeq_epi8(_mm_max_epu8(bytes, low), low);
  const __m128i marks = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x60)),
                                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(0xCA))));
  const auto notCharacter =
      static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(belowCharacters, marks)));
  return ~notCharacter & 0xFFFFu;
}

// One bit a byte of the sixteen at cur: set for blanks.
inline uint32_t BlankBits(const uint8_t* cur) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kBlank))));
}

#endif

// Which of the 64 bytes from base are reported at once: bit i for base[i].
// base[0..64] must be readable (the 65th is the 64th's next byte).  Worked
// out once for 64 bytes and kept, so that finding where a run ends does not
// wait on classifying the bytes after the last run's end.
struct Window {
  uintptr_t base;     // address of the first byte; 0 for none
  uint64_t reported;  // bit i: base[i] is reported at once
};

inline constexpr ptrdiff_t kWindowBytes = 64;

inline uint64_t ReportedBits(const uint8_t* base) {
  const uint64_t follows = kIsCharacter[base[kWindowBytes] + 1u];  // the 65th byte is a character
#if defined(__SSE2__)
  uint64_t character = 0, blank = 0;
  for (int at = 0; at < kWindowBytes; at += 16) {
    character |= uint64_t{CharacterBits(base + at)} << at;
    blank |= uint64_t{BlankBits(base + at)} << at;
  }
  return character | (blank & (character >> 1 | follows << 63));
#else
  uint64_t reported = 0;
  for (int at = 0; at < kWindowBytes; ++at)
    reported |= uint64_t{kReportNow[base[at] * 2u + kIsCharacter[base[at + 1] + 1u]]} << at;
  (void)follows;
  return reported;
#endif
}

// The first byte from cur on that is not reported at once, or last, the
// buffer's last byte, which has no next byte to look at.  window holds the
// bytes of the same buffer or none.
inline const uint8_t* RunEnd(const uint8_t* cur, const uint8_t* last, Window& window) {
  for (;;) {
    uintptr_t into = reinterpret_cast<uintptr_t>(cur) - window.base;
    if (into >= kWindowBytes) {
      if (last - cur < kWindowBytes) break;  // too near the end for a window
      window = {reinterpret_cast<uintptr_t>(cur), ReportedBits(cur)};
      into = 0;
    }
    const uint64_t unreported = ~window.reported >> into;
    if (unreported != 0) return cur + __builtin_ctzll(unreported);
    cur += kWindowBytes - static_cast<ptrdiff_t>(into);
  }
  while (cur != last && ReportsNow(cur)) ++cur;
  return cur;
}

// Who receives the characters and blanks reported at once: SoText, SoChar
// or nobody.  The loop is made once for each, and what is registered is
// checked after every byte that is not taken in a run: that is where a
// routine that changed the table (a host silencing itself) takes effect.
enum class Receiver { kNone, kChar, kText };

template <Receiver kReceiver>
using ReceiverRoutine = std::conditional_t<kReceiver == Receiver::kText, SoTextRoutine, SoCharRoutine>;

template <Receiver kReceiver>
bool StillReceives(const FilterProc* proc, ReceiverRoutine<kReceiver> routine) {
  const SoRoutine text = proc->routines[RoutineIndex(SO_TEXT)];
  if constexpr (kReceiver == Receiver::kText) return text == reinterpret_cast<SoRoutine>(routine);
  const SoRoutine character = proc->routines[RoutineIndex(SO_CHAR)];
  if constexpr (kReceiver == Receiver::kChar)
    return text == &SoNoOp && character == reinterpret_cast<SoRoutine>(routine);
  return text == &SoNoOp && character == &SoNoOp;
}

inline constexpr int16_t kReceiverChanged = 1;

// The read loop, for one receiver: 0 at a line end that stops, -1 at the end
// of the data, kReceiverChanged when the routines changed under it.
//
// Characters and blanks are taken straight from the buffer: the bulk of any
// document.  The reader's position lives in locals (cur, left: the reader's
// cur and remaining) and is written back only before what reads the reader
// (a control, a refill) and at every return; routines may not call back into
// the instance, so none can see it out of date.  Every byte taken in a run
// is one column of output, so the column and the line flag are brought up
// to date once a run, before the byte that ends it is handled.
//
// A blank right before a character is reported just as the character would
// report it (after the pending run), so it takes the character's path; other
// blanks wait in the pending run.  The buffer's last byte has no next byte to
// look at: it is left to the byte-by-byte path, as is the first byte after a
// refill.  Each stretch of the buffer reported at once goes to the receiver
// in one SoText call (or as its SoChar calls), before anything the byte that
// ends it makes.
template <Receiver kReceiver>
int16_t ReadBytes(FilterProc* proc, LocalFile* file, ReceiverRoutine<kReceiver> routine) {
  const uint8_t* cur = file->cur;
  int32_t left = file->remaining;
  Window window{0, 0};
  int64_t windowBuffer = file->bufferPos;  // a refill makes the window stale
  const auto save = [&] {
    file->cur = cur;
    file->remaining = left;
  };
  // A control reads through the reader, which may refill.
  const auto takeControl = [&] {
    save();
    ReadControlSequence(proc);
    cur = file->cur;
    left = file->remaining;
    if (file->bufferPos != windowBuffer) {
      window.base = 0;
      windowBuffer = file->bufferPos;
    }
  };
  for (;;) {
    if (!StillReceives<kReceiver>(proc, routine)) {
      save();
      return kReceiverChanged;
    }
    int16_t byte;
    if (left > 1) {
      const uint8_t* const start = cur;
      const uint8_t* const last = cur + (left - 1);
      void* const user1 = proc->user1;
      void* const user2 = proc->user2;
      const uint8_t* stretch = cur;  // the first byte not yet reported
      bool scan = proc->pendingCount == 0;
      for (;;) {
        if (scan) {
          cur = RunEnd(cur, last, window);
          if (cur != stretch) {
            if constexpr (kReceiver == Receiver::kText)
              routine(stretch, static_cast<uint32_t>(cur - stretch), user1, user2);
            if constexpr (kReceiver == Receiver::kChar)
              for (const uint8_t* at = stretch; at != cur; ++at) routine(*at, user1, user2);
          }
          // cur is the last byte, or one not reported at once: a blank
          // waits, anything else ends the run.
          if (cur == last || *cur != kBlank) break;
          HoldPending(proc, kPendingBlank);
          ++cur;
        }
        while (cur != last && !ReportsNow(cur) && *cur == kBlank) {
          HoldPending(proc, kPendingBlank);
          ++cur;
        }
        if (cur == last || !ReportsNow(cur)) break;
        FlushIfPending(proc);
        scan = true;
        stretch = cur;
      }
      const auto taken = static_cast<int32_t>(cur - start);
      if (taken != 0) {
        proc->column = static_cast<int16_t>(proc->column + taken);
        proc->lineHasOutput = 1;
        left -= taken;
      }
      if (cur != last) {  // neither a character nor a blank
        byte = *cur++;
        --left;
        goto dispatch;
      }
    }
    if (left > 0) {
      --left;
      byte = *cur++;
    } else {
      file->cur = cur;
      file->remaining = left - 1;
      byte = Refill(file);
      cur = file->cur;
      left = file->remaining;
      window.base = 0;
      windowBuffer = file->bufferPos;
    }
  dispatch:
    // The two commonest bytes after text first: a conditional branch is
    // better predicted than the switch's jump (bench/run).
    if (byte == kControlPrefix) {
      takeControl();
      continue;
    }
    if (byte == kCarrierReturn) {
      if (BreakStops(proc, kCarrierReturn)) {
        save();
        return 0;
      }
      ResetLineState(proc, false);
      StartLineAt(proc, IndentColumn(proc, proc->data.indentLevel));
      continue;
    }
    if (kIsCharacter[static_cast<size_t>(byte + 1)]) {
      Character(proc, static_cast<uint8_t>(byte));
      continue;
    }
    switch (byte) {
      case kEndOfData:
        FlushIfPending(proc);
        SoBreak(proc, SO_BREAK_END_OF_DATA);
        save();
        return -1;
      case kTab: {
        proc->lineHasOutput = 1;
        const int16_t target = TabTarget(proc, proc->column);
        HoldPending(proc, kPendingTab);
        proc->column = target;
        break;
      }
      case kCarrierReturnEndingIndents:
        if (BreakStops(proc, kCarrierReturnEndingIndents)) {
          save();
          return 0;
        }
        ResetLineState(proc, true);
        StartLineAt(proc, 0);
        break;
      // 0x0C and 0x15 end a line as a carrier return does: without the break
      // the host would join the last word of one line to the first of the
      // next.
      case kLineEnd0C:
      case kLineEnd15:
        if (BreakStops(proc, static_cast<uint8_t>(byte))) {
          save();
          return 0;
        }
        ResetLineState(proc, false);
        StartLineAt(proc, IndentColumn(proc, proc->data.indentLevel));
        break;
      case kLineEndWithMark:
        FlushIfPending(proc);
        SoLineEnd(proc, kLineEndWithMark);
        SoSpecial(proc, VW_SPECIAL_LINE_END);
        ResetLineState(proc, true);
        StartLineAt(proc, 0);
        break;
      case kSuperscriptShift:
        ShiftScript(proc, kSuperscript);
        break;
      case kSubscriptShift:
        ShiftScript(proc, kSubscript);
        break;
      case kIndentTab:
        IndentTab(proc);
        break;
      case kBlank:
        AdvanceColumn(proc);
        HoldPending(proc, kPendingBlank);
        break;
      case kMark41:
        ReportBracketedMark(proc, VW_SPECIAL_MARK_41);
        break;
      case kMark60:
        ReportBracketedMark(proc, VW_SPECIAL_MARK_60);
        break;
      case kMarkCA:
        ReportBracketedMark(proc, VW_SPECIAL_MARK_CA);
        break;
      // A backspace moves nothing and reports nothing held: only a host that
      // asks learns of it, with how many held blanks and tabs stand before it.
      case kBackspace16:
      case kBackspace1A:
      case kBackspace36:
        SoBackspace(proc, static_cast<uint8_t>(byte), proc->pendingCount);
        break;
      default:  // the other bytes below 0x40 are ignored; 0x0D and 0x2B are taken above
        break;
    }
  }
}

int16_t ReadLoop(FilterProc* proc, LocalFile* file) {
  for (;;) {
    int16_t status;
    if (auto text = Registered<SoTextRoutine>(proc, SO_TEXT))
      status = ReadBytes<Receiver::kText>(proc, file, text);
    else if (auto routine = Registered<SoCharRoutine>(proc, SO_CHAR))
      status = ReadBytes<Receiver::kChar>(proc, file, routine);
    else
      status = ReadBytes<Receiver::kNone>(proc, file, nullptr);
    if (status != kReceiverChanged) return status;
  }
}

}  // namespace

void FlushPendingRun(FilterProc* proc) {
  const uint16_t count = proc->pendingCount;
  if (auto text = Registered<SoTextRoutine>(proc, SO_TEXT)) {
    // An entry is the byte that made it, so blanks in a row are a run as
    // they stand.
    for (uint16_t entry = 0; entry < count;) {
      uint16_t end = entry;
      while (end < count && proc->pending[end] == kPendingBlank) ++end;
      if (end != entry) {
        text(&proc->pending[entry], uint32_t{end} - entry, proc->user1, proc->user2);
        entry = end;
      } else {
        SoSpecial(proc, VW_SPECIAL_TAB);
        ++entry;
      }
    }
  } else {
    const auto routine = Registered<SoCharRoutine>(proc, SO_CHAR);
    for (uint16_t entry = 0; entry < count; ++entry) {
      if (proc->pending[entry] != kPendingBlank)
        SoSpecial(proc, VW_SPECIAL_TAB);
      else if (routine != nullptr)
        routine(kPendingBlank, proc->user1, proc->user2);
    }
  }
  proc->pendingCount = 0;
}

void CloseScript(FilterProc* proc) {
  int16_t& state = proc->data.scriptState;
  if (state == kSuperscript) SoFormat(proc, VW_FORMAT_ATTRIBUTE, VW_ATTR_SUPERSCRIPT, 0, 0);
  if (state == kSubscript) SoFormat(proc, VW_FORMAT_ATTRIBUTE, VW_ATTR_SUBSCRIPT, 0, 0);
  state = kNoShift;
}

void ClearIndents(FilterProc* proc) {
  ProcData& data = proc->data;
  data.indentLevel = 0;
  if (data.leftIndent != 0 || data.firstIndent != 0) {
    data.leftIndent = 0;
    data.firstIndent = 0;
    SoFormat(proc, VW_FORMAT_INDENTS, 0, 0, 0);
  }
}

void ResetLineState(FilterProc* proc, bool withIndents) {
  CloseScript(proc);
  if (withIndents) ClearIndents(proc);
}

void ReadControlSequence(FilterProc* proc) {
  LocalFile* file = proc->localFile;
  int16_t controlClass, length, type;
  if (file->remaining >= 3) {  // the envelope is in the buffer: three bytes at once
    controlClass = file->cur[0];
    length = file->cur[1];
    type = file->cur[2];
    file->cur += 3;
    file->remaining -= 3;
  } else {
    controlClass = GetByte(file);
    length = GetByte(file);
    type = GetByte(file);
  }
  // The length byte bounds the control, whatever it is: one damaged length
  // costs that control, not the text after it.  A missing length announces
  // nothing.
  const auto parameters = static_cast<uint16_t>(length >= 2 ? length - 2 : 0);
  const ControlRow* row = FindControl(controlClass, type);
  if (row == nullptr || parameters < row->layout) {
    Skip(file, parameters);
    return;
  }
  const auto rest = static_cast<uint16_t>(parameters - row->layout);
  // A control of its own length, the common case, leaves nothing to skip:
  // the handler is the last call.
  if (rest == 0 || row->readsRest) return row->handler(proc, rest);
  row->handler(proc, rest);
  Skip(proc->localFile, rest);
}

int16_t ReadChunk(FilterProc* proc, LocalFile* file) {
  ProcData& data = proc->data;
  proc->localFile = file;
  data.scriptState = kNoShift;  // a shift left open ends without a report
  data.leftIndent = 0;
  data.firstIndent = 0;
  data.alignment = VW_ALIGN_LEFT;
  const bool positioned = RestoreTabStops(proc) != kCannotPosition;
  AnnounceState(proc);
  proc->pendingCount = 0;
  StartLineAt(proc, 0);
  if (!positioned) {  // as when the data ends at the read's first byte
    SoBreak(proc, SO_BREAK_END_OF_DATA);
    return -1;
  }
  return ReadLoop(proc, proc->localFile);
}

}  // namespace dcafft
