/*
 * Checks the framing of controls and the pairing of switches as a state machine that takes one
 * byte at a time. All progress is kept in members, so the document can be fed in pieces of any
 * size, even split inside a control, as long as they come in order. When a control's type is read
 * its length is judged, and when its last parameter has passed its effect on the attributes is
 * applied. Finish must follow the last piece, since only then can a cut control or an open switch
 * be known.
 */
#include "analyze/well_formed.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "analyze/control_census.h"

namespace dcafft::host {
namespace {

constexpr uint8_t kPrefix = 0x2B;
constexpr uint8_t kSuperscriptShift = 0x09;
constexpr uint8_t kSubscriptShift = 0x38;
constexpr int kStopBytes = 3;
constexpr uint32_t kStopsKept = 40;  // the read loop keeps this many; the rest are skipped
constexpr int32_t kTwipsPerColumn = 144;

bool IsLineEnd(uint8_t b) { return b == 0x06 || b == 0x0C || b == 0x0D || b == 0x15 || b == 0x3A; }

// The attributes a control switches: index into attributeOn_, and on or off.
struct Switch {
  uint8_t controlClass, type;
  int attribute;
  bool on;
};
constexpr Switch kSwitches[] = {
    {0xD1, 0x8A, 0, true}, {0xD1, 0x8E, 0, false},  // bold
    {0xD4, 0x0A, 1, true}, {0xD4, 0x0E, 1, false},  // underline
    {0xD4, 0x72, 2, true}, {0xD4, 0x76, 2, false},  // overstrike
};
// In the order of the attribute numbers in kSwitches, which also index attributeOn_; the loop in
// Finish runs over these three.
constexpr const char* kAttributeNames[] = {"bold", "underline", "overstrike"};

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // A longer message is cut to 159 characters, not overrun.
  char text[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// As the read loop reads a stop: a signed 16-bit number counting from 1 (0
// and 1 are the margin), in twips for units 1, else in columns.
int32_t StopPosition(uint8_t high, uint8_t low, uint8_t units) {
  // The cast to 16 bits brings in the sign. In columns, 00 0B is 11, less 1 is 10, and so 1440
  // twips; FF FF is -1, less 1 is -2, and so -288.
  int32_t value = static_cast<int16_t>(static_cast<uint16_t>(high << 8 | low));
  if (value != 0) --value;
  return units == 1 ? value : value * kTwipsPerColumn;
}

}  // namespace

// Counts the finding even when it is no longer listed. It must therefore be called once per
// finding and stand last in a condition, after the test that there is one.
bool WellFormedCheck::Listed() { return ++result_.findingCount <= kFindingsListed; }

void WellFormedCheck::Add(uint64_t offset, const char* kind, std::string message) {
  result_.findings.push_back({offset, kind, std::move(message)});
}

void WellFormedCheck::Feed(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count;) {
    if (state_ == State::kSkip) {  // parameters no check reads: passed over whole
      // left_ is above 0 whenever this state is entered, so each round moves forward by at least
      // one byte.
      const uint32_t step = static_cast<uint32_t>(std::min<size_t>(left_, count - i));
      left_ -= step;
      at_ += step;
      i += step;
      if (left_ == 0) ControlEnded();
      continue;
    }
    Byte(bytes[i++]);
    // Raised only after Byte has run, so that at_ is the offset of the byte being looked at.
    ++at_;
  }
}

void WellFormedCheck::Byte(uint8_t b) {
  switch (state_) {
    case State::kText:
      if (b == kPrefix) {
        control_ = at_;
        state_ = State::kClass;
      } else if (b == kSuperscriptShift || b == kSubscriptShift) {
        // A shift of the other kind returns to the baseline; one of the same
        // kind changes nothing.
        if (script_ == 0) {
          // The offset kept is that of the shift that left the baseline: 09 09 still points at the
          // first 09, and 09 38 is back on the baseline with nothing open.
          script_ = b;
          scriptOffset_ = at_;
        } else if (script_ != b) {
          script_ = 0;
        }
      } else if (IsLineEnd(b)) {
        script_ = 0;  // every line starts on the baseline
      }
      break;
    case State::kClass:
      // A byte outside the class range is reported but still taken as the class, so the length
      // that follows decides where the control ends.
      class_ = b;
      state_ = State::kLength;
      if ((b < 0xC0 || b > 0xDF) && Listed())
        Add(control_, "no-control-class", Format("control prefix 2B followed by %02X, which is no control class (C0 to DF)", b));
      break;
    case State::kLength:
      length_ = b;
      state_ = State::kType;
      break;
    case State::kType:
      type_ = b;
      ControlBegun();
      break;
    case State::kUnits:
      units_ = b;
      state_ = State::kStops;
      // The units byte is itself a parameter; a list without stops ends here.
      if (--left_ == 0) ControlEnded();
      break;
    case State::kStops:
      // A finding about a stop points at the first of its three bytes, not at the control.
      if (entryAt_ == 0) entryOffset_ = at_;
      entry_[entryAt_++] = b;
      if (entryAt_ == kStopBytes) {
        entryAt_ = 0;
        if (++stop_ <= kStopsKept) {
          const int32_t position = StopPosition(entry_[1], entry_[2], units_);
          if ((position < 0 || position > kWidestPageTwips) && Listed())
            Add(entryOffset_, "tab-stop-outside-page",
                Format("tab stop %u at %d twips, outside the page (0 to %d)", stop_, position, kWidestPageTwips));
        }
      }
      // The list ends by its byte count, even partway through a stop; such a partial stop is never
      // judged.
      if (--left_ == 0) ControlEnded();
      break;
    case State::kSkip:
      break;  // Feed passes these over
  }
}

void WellFormedCheck::ControlBegun() {
  // The length counts itself, the type and the parameters; the read loop
  // reads class, length and type whatever it says.
  const uint32_t parameters = length_ >= 2 ? length_ - 2u : 0u;
  const int layout = ControlLayout(class_, type_);
  const char* function = ControlFunction(class_, type_);
  // An unknown pair has layout -1 and so never acts, but gets no finding for that: skipping it by
  // its length is normal.
  acts_ = layout >= 0 && parameters >= static_cast<uint32_t>(layout);
  if (length_ < 2) {
    if (Listed())
      Add(control_, "length-too-short",
          Format("control %02X %02X has length %u, less than its own length and type bytes (2)", class_, type_, length_));
  } else if (layout > 0 && !acts_) {
    if (Listed())
      Add(control_, "length-too-short",
          Format("%s control (%02X %02X) has length %u, too short for its %d parameter bytes; it is skipped", function,
                 class_, type_, length_, layout));
  }
  left_ = parameters;
  if (acts_ && class_ == 0xD2 && type_ == 0x01) {
    // Acting tab stops have at least the units byte, so this cannot wrap below 0. Length 0A leaves
    // 8 parameters and 7 list bytes: two stops and 1 byte over.
    const uint32_t listBytes = parameters - 1;
    if (listBytes % kStopBytes != 0 && Listed())
      Add(control_, "tab-stop-list-uneven",
          Format("tab-stop list of %u bytes: %u over the last whole stop of 3", listBytes, listBytes % kStopBytes));
    if (listBytes / kStopBytes > kStopsKept && Listed())
      Add(control_, "too-many-tab-stops",
          Format("%u tab stops; those past the %u kept are ignored", listBytes / kStopBytes, kStopsKept));
    stop_ = 0;
    // Clears what an uneven list before this one may have left behind.
    entryAt_ = 0;
    state_ = State::kUnits;
    return;
  }
  state_ = State::kSkip;
  // Without parameters no further byte belongs to the control, so it must end now or the next text
  // byte would be swallowed.
  if (left_ == 0) ControlEnded();
}

void WellFormedCheck::ControlEnded() {
  state_ = State::kText;
  // A control too short for its function is skipped and so switches nothing.
  if (!acts_) return;
  for (const Switch& s : kSwitches)
    if (s.controlClass == class_ && s.type == type_) {
      // Holds the offset plus 1 of the control that switched the attribute on, so that 0 can mean
      // off even for a control at offset 0. Switching on again keeps the first offset.
      uint64_t& on = attributeOn_[s.attribute];
      if (!s.on) on = 0;
      else if (on == 0) on = control_ + 1;
    }
}

void WellFormedCheck::Finish() {
  // Any state but text means that a control is still open. It never reached ControlEnded, so its
  // switch has not taken effect.
  if (state_ != State::kText && Listed()) {
    std::string message;
    switch (state_) {
      case State::kClass: message = "the file ends after the control prefix 2B"; break;
      case State::kLength: message = Format("the file ends inside a control of class %02X, before its length", class_); break;
      case State::kType: message = Format("the file ends inside a control of class %02X, before its type", class_); break;
      default:
        // The states left here have their type and still wait for parameters, so left_ is at least
        // 1.
        message = Format("the file ends %u bytes short of the end of control %02X %02X (length %u)", left_, class_,
                         type_, length_);
        break;
    }
    Add(control_, "control-cut-short", std::move(message));
  }
  state_ = State::kText;
  if (script_ != 0 && Listed())
    Add(scriptOffset_, "shift-not-closed",
        Format("%s shift (%02X) never closed: the file ends off the baseline",
               script_ == kSuperscriptShift ? "superscript" : "subscript", script_));
  script_ = 0;
  for (int a = 0; a < 3; ++a) {
    // Takes off the 1 that ControlEnded added. These findings come last in the list though their
    // offsets may lie before those of earlier ones.
    if (attributeOn_[a] != 0 && Listed())
      Add(attributeOn_[a] - 1, "attribute-not-closed", Format("%s switched on and never off", kAttributeNames[a]));
    attributeOn_[a] = 0;
  }
}

}  // namespace dcafft::host
