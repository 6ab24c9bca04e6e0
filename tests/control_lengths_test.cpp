// A control's length byte bounds it: no handler reads past its LL - 2
// parameter bytes (none for LL 0, 1 or a missing length), the loop goes on
// after them, and the text after a control of any length comes out whole.
// Each control here is followed by "first" (86 89 99 A2 A3).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "finalform/filter_proc.h"
#include "tests/test_host.h"

using testhost::Calls;
using testhost::Hex;
using testhost::Session;

namespace {

const char* const kFirst = "86 89 99 A2 A3";
const Calls kFirstCalls = {"Char(0x86)", "Char(0x89)", "Char(0x99)", "Char(0xA2)", "Char(0xA3)"};

Calls operator+(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

bool Starts(const std::string& call, const char* prefix) { return call.rfind(prefix, 0) == 0; }

std::string Byte(int value) {
  char buffer[4];
  std::snprintf(buffer, sizeof buffer, "%02X", value);
  return buffer;
}

// What a straight read leaves: the calls after the open and the
// announcements, and the state.
struct Outcome {
  Calls body;
  uint8_t block[VW_PROC_DATA_SIZE];
  int16_t column;
  bool operator==(const Outcome& other) const {
    return body == other.body && column == other.column && std::memcmp(block, other.block, sizeof block) == 0;
  }
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  for (const std::string& call : outcome.body) out << call << ' ';
  return out << "column " << outcome.column;
}

Outcome Read(const std::string& hex, uint32_t maxRead = 0) {
  Session session(Hex(hex));
  session.file.maxRead = maxRead;
  session.Begin();
  session.ReadAll();
  Outcome outcome;
  outcome.body = testhost::StripAnnouncements(session.recorder.calls);
  outcome.body.erase(outcome.body.begin(), outcome.body.begin() + 2);
  VwGetData(outcome.block, session.proc);
  outcome.column = session.proc->column;
  return outcome;
}

// Every call and host file operation of a straight read whose host reads
// deliver one byte each.
Calls ByteByByte(const std::string& hex) {
  Session session(Hex(hex));
  session.file.maxRead = 1;
  session.RecordFileOperations();
  session.Begin();
  session.ReadAll();
  return session.recorder.calls;
}

// Host file operations made before the control's last call and between it
// and the text after it ("first"); the control's last call is the last call
// before that text.
std::pair<int, int> ReadsAroundTheLastCall(const Calls& calls) {
  size_t text = 0;
  while (text < calls.size() && calls[text] != "Char(0x86)") ++text;
  size_t last = text;
  while (last > 0 && Starts(calls[last - 1], "File ")) --last;
  --last;
  int before = 0, after = 0;
  for (size_t i = 0; i < text; ++i)
    if (Starts(calls[i], "File ")) (i < last ? before : after) += 1;
  return {before, after};
}

// Parameter bytes for a control: the first `layout` from `values`, then
// bytes that would show if they leaked into the text.
std::string Parameters(const std::string& values, int layout, int count) {
  const auto bytes = Hex(values);
  std::string hex;
  for (int i = 0; i < count; ++i) {
    const int value = i < layout ? bytes[static_cast<size_t>(i)] : (i % 2 == 0 ? 0xC1 : 0x0D);
    hex += " " + Byte(value);
  }
  return hex;
}

struct Fixed {
  const char* what;
  int controlClass, type, layout;
  const char* values;  // its layout's bytes
  const char* before;  // what the document holds first, so that a change shows
  Calls beforeCalls;
  Calls calls;         // the control's own calls at its own length
};

const Fixed kFixed[] = {
    {"character set", 0xD1, 0x01, 4, "01 2C 01 11", "", {}, {"CharSet(0x40250100)"}},
    {"font", 0xD1, 0x05, 5, "00 0B 00 90 00", "", {}, {"FontId(11)", "FontSize(24)"}},
    {"character 0x7C", 0xD1, 0x15, 0, "", "", {}, {"Char(0x7C)"}},
    {"two unused values", 0xD1, 0x75, 4, "01 02 03 04", "", {}, {}},
    {"attribute 2 off", 0xD1, 0x8E, 0, "", "2B D1 02 8A", {"Format(8,2,1,0)"}, {"Format(8,2,0,0)"}},
    {"line spacing", 0xD2, 0x09, 1, "03", "", {}, {"Spacing(3,360,0,0)"}},
    {"justification", 0xD2, 0x0D, 2, "01 64", "", {}, {"Format(12,4,0,0)"}},
    {"indent reset", 0xD2, 0x11, 4, "00 00 00 00", "39", {"Format(13,720,0,720)"}, {"Format(13,0,0,0)"}},
    {"line height", 0xD2, 0x15, 2, "01 E0", "", {}, {"Spacing(3,480,0,0)"}},
    {"attribute 4 on", 0xD4, 0x0A, 2, "00 01", "", {}, {"Format(8,4,1,0)"}},
    {"attribute 4 off", 0xD4, 0x0E, 0, "", "2B D4 04 0A 00 01", {"Format(8,4,1,0)"}, {"Format(8,4,0,0)"}},
    {"attribute 12 off", 0xD4, 0x76, 0, "", "2B D4 02 72", {"Format(8,12,1,0)"}, {"Format(8,12,0,0)"}},
};

std::string Control(const Fixed& c, int length) {
  const int count = length >= 2 ? length - 2 : 0;
  return std::string(c.before) + " 2B " + Byte(c.controlClass) + " " + Byte(length) + " " + Byte(c.type) +
         Parameters(c.values, c.layout, count) + " " + kFirst;
}

}  // namespace

// Each fixed layout at its own length, one byte short, one and ten bytes
// long, and at lengths 0, 1 and 2: long enough, it acts as at its own length
// and skips the rest; too short, it is skipped as if it had no handler.
TEST(ControlLengths, FixedLayouts) {
  for (const Fixed& c : kFixed) {
    const Outcome own = Read(Control(c, c.layout + 2));
    EXPECT_EQ(own.body, c.beforeCalls + c.calls + kFirstCalls + Calls{"Break(2,0)"}) << c.what;
    const Outcome without = Read(std::string(c.before) + " " + kFirst);
    for (int length : {c.layout + 1, c.layout + 3, c.layout + 12, 0, 1, 2}) {
      const std::string hex = Control(c, length);
      const int n = length >= 2 ? length - 2 : 0;  // LL 0 and 1 carry no parameters
      const Outcome& want = n >= c.layout ? own : without;
      const std::string what = std::string(c.what) + ", length " + std::to_string(length) + ": " + hex;
      for (uint32_t cap : {0u, 1u, 2u, 3u}) EXPECT_EQ(Read(hex, cap), want) << what << ", reads of " << cap;
    }
  }
}

// The rest of a longer control is skipped after the handler's calls: the
// host reads that skip makes come after them.
TEST(ControlLengths, TheSkipComesAfterTheHandlersCalls) {
  for (const Fixed& c : kFixed) {
    if (c.calls.empty()) continue;
    const auto own = ReadsAroundTheLastCall(ByteByByte(Control(c, c.layout + 2)));
    const auto longer = ReadsAroundTheLastCall(ByteByByte(Control(c, c.layout + 12)));
    EXPECT_EQ(longer.first, own.first) << c.what;
    EXPECT_GT(longer.second, own.second) << c.what;
  }
}

// The justification's check byte decides whether it acts; either way a
// longer control is skipped to its end.
TEST(ControlLengths, JustificationWithAnotherCheckByteStillSkipsItsRest) {
  const Outcome without = Read(kFirst);
  for (const char* hex : {"2B D2 04 0D 01 63", "2B D2 05 0D 01 63 C1", "2B D2 0E 0D 01 63 C1 0D C1 0D C1 0D C1 0D C1 0D"})
    EXPECT_EQ(Read(std::string(hex) + " " + kFirst), without) << hex;
}

// The handlers that skip by the length act at every length, then skip LL - 2
// bytes, none below 2.
TEST(ControlLengths, SkippingHandlers) {
  struct Case {
    int controlClass, type;
    Calls calls;
  };
  const Case cases[] = {
      {0xD1, 0x8A, {"Format(8,2,1,0)"}}, {0xD4, 0x47, {"Char(0x40)", "Special(8)"}},
      {0xD4, 0x72, {"Format(8,12,1,0)"}}, {0xD9, 0x88, {"Char(0x40)", "Special(9)"}},
      {0xD9, 0x89, {"Char(0x40)", "Special(10)"}},
  };
  for (const Case& c : cases) {
    const bool mark = c.calls.size() == 2;
    for (int length : {0, 1, 2, 3, 4, 12, 255}) {
      // A blank held before it: the marks report it first, the attributes after.
      const std::string hex = "40 2B " + Byte(c.controlClass) + " " + Byte(length) + " " + Byte(c.type) +
                              Parameters("", 0, length >= 2 ? length - 2 : 0) + " " + kFirst;
      const Calls want = (mark ? c.calls : c.calls + Calls{"Char(0x40)"}) + kFirstCalls + Calls{"Break(2,0)"};
      for (uint32_t cap : {0u, 1u, 3u})
        EXPECT_EQ(Read(hex, cap).body, want) << hex << ", reads of " << cap;
    }
    const Fixed asFixed{"", c.controlClass, c.type, 0, "", "", {}, {}};
    const auto own = ReadsAroundTheLastCall(ByteByByte(Control(asFixed, 2)));
    const auto longer = ReadsAroundTheLastCall(ByteByByte(Control(asFixed, 12)));
    EXPECT_EQ(longer.first, own.first) << Byte(c.type);
    EXPECT_GT(longer.second, own.second) << Byte(c.type);
  }
}

// A control without a handler drops LL - 2 bytes, none for LL 0 and 1: a
// damaged length byte no longer swallows the text after it.
TEST(ControlLengths, NoHandler) {
  const Outcome without = Read(std::string("C1 ") + kFirst);
  for (const char* head : {"2B C0 00 01", "2B C0 01 01", "2B C0 02 01", "2B C0 05 01 C1 0D 40", "2B D1 00 99",
                           "2B D1 01 99", "2B D2 00 02", "2B D4 01 01", "2B D9 00 87", "2B D9 03 87 0D",
                           "2B FF FF 05" /* a length of 255 past the end of the data */}) {
    const std::string hex = std::string("C1 ") + head + " " + kFirst;
    const Outcome want = std::string(head) == "2B FF FF 05" ? Read("C1") : without;
    for (uint32_t cap : {0u, 1u, 2u}) EXPECT_EQ(Read(hex, cap), want) << hex << ", reads of " << cap;
  }
}

namespace {

// A tab-stop list of `entries` entries "03 00 nn" (right stops at columns
// 1, 2, ...), with `extra` bytes after them, behind some text.
std::string TabList(int entries, int extra) {
  std::string hex = "C1 2B D2 " + Byte(3 + 3 * entries + extra) + " 01 00";
  for (int e = 0; e < entries; ++e) hex += " 03 00 " + Byte(e + 2);
  for (int x = 0; x < extra; ++x) hex += x % 2 == 0 ? " C1" : " 0D";
  return hex;
}

Calls StopsOf(int stops) {
  Calls calls = {"Format(21,0,0,0)"};
  for (int s = 0; s < stops; ++s) calls.push_back("TabStop(3,0,32," + std::to_string((s + 1) * 144) + ")");
  calls.push_back("Format(23,0,0,0)");
  return calls;
}

}  // namespace

// The head 2B D2 LL 01 without its units byte (LL 0 to 2) is skipped as a
// control without a handler: nothing announced, the list in force kept,
// also for the restore of the next read.
TEST(ControlLengths, TabStopHeadWithoutItsUnitsByte) {
  const std::string list = "C1 2B D2 06 01 00 01 00 0B";  // one stop, recorded at 1
  for (int length : {0, 1, 2}) {
    const std::string hex = list + " 2B D2 " + Byte(length) + " 01 " + kFirst + " 0D C2";
    EXPECT_EQ(Read(hex), Read(list + " " + kFirst + " 0D C2")) << hex;
    Session session(Hex(hex));
    session.recorder.breakAnswer = [](int) { return uint16_t{SO_BREAK_STOP}; };
    session.Begin();
    ASSERT_EQ(session.Read(), 0) << hex;
    EXPECT_EQ(session.proc->data.tabCtlPos, 1u) << hex;
    EXPECT_EQ(session.proc->data.tabCount, 1) << hex;
    session.recorder.calls.clear();
    EXPECT_EQ(session.Read(), -1) << hex;
    EXPECT_EQ(Calls(session.recorder.calls.begin() + 1, session.recorder.calls.begin() + 4),
              (Calls{"Format(21,0,0,0)", "TabStop(4,46,32,1440)", "Format(23,0,0,0)"}))
        << hex;
  }
  // LL 3: the units byte alone, an empty list that is in force from there.
  const std::string hex = list + " 2B D2 03 01 00 " + kFirst;
  const Outcome outcome = Read(hex);
  EXPECT_EQ(outcome.body, (Calls{"Char(0xC1)", "Format(21,0,0,0)", "TabStop(4,46,32,1440)", "Format(23,0,0,0)",
                                 "Format(21,0,0,0)", "Format(23,0,0,0)"} + kFirstCalls + Calls{"Break(2,0)"}));
  Session session(Hex(hex));
  session.Begin();
  session.ReadAll();
  EXPECT_EQ(session.proc->data.tabCtlPos, 9u);
  EXPECT_EQ(session.proc->data.tabCount, 0);
}

// The list gives its whole entries, forty at most, and skips the rest: a
// part entry, entries past the fortieth.  The restore at the next read
// announces the same stops, in the same instance and in a new one.
TEST(ControlLengths, TabStopListsCutInsideAnEntryOrTooLong) {
  struct Case {
    int entries, extra, stops;
  };
  const Case cases[] = {
      {0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {2, 0, 2}, {2, 1, 2}, {2, 2, 2}, {40, 0, 40},
      {40, 1, 40}, {41, 0, 40}, {41, 2, 40}, {42, 0, 40}, {84, 0, 40},
  };
  for (const Case& c : cases) {
    const std::string hex = TabList(c.entries, c.extra) + " " + kFirst + " 0D C2";
    const Calls stops = StopsOf(c.stops);
    for (uint32_t cap : {0u, 1u, 3u}) {
      const Outcome outcome = Read(hex, cap);
      EXPECT_EQ(outcome.body, Calls({"Char(0xC1)"}) + stops + kFirstCalls +
                                  Calls({"Break(1,0)", "Char(0xC2)", "Break(2,0)"}))
          << hex << ", reads of " << cap;
    }
    Session session(Hex(hex));
    session.recorder.breakAnswer = [](int) { return uint16_t{SO_BREAK_STOP}; };
    session.Begin();
    ASSERT_EQ(session.Read(), 0) << hex;
    EXPECT_EQ(session.proc->data.tabCount, c.stops) << hex;
    EXPECT_EQ(session.proc->data.tabCtlPos, 1u) << hex;
    session.recorder.calls.clear();
    EXPECT_EQ(session.Read(), -1) << hex;
    const Calls& again = session.recorder.calls;
    EXPECT_EQ(Calls(again.begin() + 1, again.begin() + 1 + static_cast<long>(stops.size())), stops) << hex;
    EXPECT_EQ(testhost::StripAnnouncements(again), (Calls{"Char(0xC2)", "Break(2,0)"})) << hex;
    const Calls resumed = testhost::ResumedCalls(Hex(hex));
    size_t at = 0;
    while (at < resumed.size() && resumed[at] != "Char(0xA3)") ++at;
    ASSERT_LT(at + 3, resumed.size()) << hex;
    ASSERT_EQ(resumed[at + 2], "Read") << hex;
    EXPECT_EQ(Calls(resumed.begin() + static_cast<long>(at) + 3, resumed.begin() + static_cast<long>(at + 3 + stops.size())),
              stops)
        << hex;
  }
}

// What a list leaves over is skipped after its calls.
TEST(ControlLengths, TabStopListSkipsAfterItsCalls) {
  const auto whole = ReadsAroundTheLastCall(ByteByByte(TabList(2, 0) + " " + kFirst));
  const auto cut = ReadsAroundTheLastCall(ByteByByte(TabList(2, 2) + " " + kFirst));
  EXPECT_EQ(cut.first, whole.first);
  EXPECT_GT(cut.second, whole.second);
  const auto forty = ReadsAroundTheLastCall(ByteByByte(TabList(40, 0) + " " + kFirst));
  const auto more = ReadsAroundTheLastCall(ByteByByte(TabList(42, 0) + " " + kFirst));
  EXPECT_EQ(more.first, forty.first);
  EXPECT_GT(more.second, forty.second);
}

// The end of the data inside a control: the bytes missing read as the end
// of the data, as they always did; a handler whose layout the length byte
// covers still acts on what it gets.
TEST(ControlLengths, EndOfTheDataInsideAControl) {
  struct Case {
    const char* hex;
    Calls body;
  };
  const Case cases[] = {
      {"C1 2B", {"Char(0xC1)"}},
      {"C1 2B D1", {"Char(0xC1)"}},
      {"C1 2B D1 07", {"Char(0xC1)"}},
      {"C1 2B D1 07 05", {"Char(0xC1)", "FontId(65279)", "FontSize(65494)"}},
      {"2B D1 07 05 00 0B 00", {"FontId(11)", "FontSize(0)"}},
      {"2B D1 0A 05 00 0B 00 90 00 C1", {"FontId(11)", "FontSize(24)"}},
      {"2B D1 05 05 00 0B 00", {}},  // too short for its layout: skipped
      {"2B D2 03 09", {"Spacing(3,7864200,0,0)"}},
      {"2B D2 04 15 01", {"Spacing(3,255,0,0)"}},
      {"2B D2 04 0D 01", {}},
      {"2B D4 04 0A 00", {"Format(8,4,1,0)"}},
      {"2B D4 05 47 C1", {"Special(8)"}},
      {"2B D2 09 01 00 01 00 0B 03",
       {"Format(21,0,0,0)", "TabStop(4,46,32,1440)", "TabStop(3,0,32,-37152)", "Format(23,0,0,0)"}},
      {"C1 2B C0 09 01 C2", {"Char(0xC1)"}},
  };
  for (const Case& c : cases)
    for (uint32_t cap : {0u, 1u, 2u})
      EXPECT_EQ(Read(c.hex, cap).body, c.body + Calls({"Break(2,0)"})) << c.hex << ", reads of " << cap;
}
