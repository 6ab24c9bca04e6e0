// The multi-byte controls: the bytes each consumes (the byte after the
// control shows it), the state it changes and the calls it makes.
#include <gtest/gtest.h>

#include "finalform/filter_proc.h"
#include "tests/test_host.h"

using testhost::Calls;
using testhost::Hex;
using testhost::Session;

namespace {

// One row of the table below: the input as hex and, in body, the host calls it must cause, in
// order. The Break(2,0) that closes each run is left out of body because WithEnd adds it.
struct Case {
  const char* what;
  const char* hex;
  Calls body;
};

// Each control is followed by C1 (and sometimes more): the first Char shows
// where the control ended.
const Case kCases[] = {
    {"character set; 4 bytes", "2B D1 06 01 00 00 00 00 C1", {"CharSet(0x40250100)", "Char(0xC1)"}},
    {"font; 5 bytes", "2B D1 07 05 00 0B 00 90 00 C1", {"FontId(11)", "FontSize(24)", "Char(0xC1)"}},
    {"font size 120 is 20", "2B D1 07 05 00 01 00 78 00 C1", {"FontId(1)", "FontSize(20)", "Char(0xC1)"}},
    {"font size 149 is 24", "2B D1 07 05 00 01 00 95 00 C1", {"FontId(1)", "FontSize(24)", "Char(0xC1)"}},
    {"font size is signed", "2B D1 07 05 FF FF FF 88 00 C1",
     {"FontId(65535)", "FontSize(65516)", "Char(0xC1)"}},
    {"character 0x7C, reported before pending blanks", "40 40 2B D1 02 15 C1",
     {"Char(0x7C)", "Char(0x40)", "Char(0x40)", "Char(0xC1)"}},
    {"4 unused bytes", "2B D1 06 75 C2 C2 C2 C2 C1", {"Char(0xC1)"}},
    {"attribute 2 on skips by its length", "2B D1 04 8A C2 C2 C1", {"Format(8,2,1,0)", "Char(0xC1)"}},
    {"attribute 2 on twice is reported twice", "2B D1 02 8A 2B D1 02 8A C1",
     {"Format(8,2,1,0)", "Format(8,2,1,0)", "Char(0xC1)"}},
    {"attribute 2 off skips a longer control's byte", "2B D1 03 8E C2 C1", {"Format(8,2,0,0)", "Char(0xC1)"}},
    {"line spacing; 1 byte", "2B D2 03 09 03 C1", {"Spacing(3,360,0,0)", "Char(0xC1)"}},
    {"line spacing too short: skipped", "2B D2 02 09 03 C1", {"Char(0xC1)"}},
    {"line spacing cut off: 0xFFFF half lines", "2B D2 03 09", {"Spacing(3,7864200,0,0)"}},
    {"line height; 2 bytes", "2B D2 04 15 01 E0 C1", {"Spacing(3,480,0,0)", "Char(0xC1)"}},
    {"line height times spacing overflows to negative", "2B D2 04 15 FF FF 2B D2 03 09",
     {"Spacing(3,65535,0,0)", "Spacing(3,-65535,0,0)"}},
    {"justification changes only", "2B D2 04 0D 01 64 2B D2 04 0D 01 64 2B D2 04 0D 00 64 C1",
     {"Format(12,4,0,0)", "Format(12,1,0,0)", "Char(0xC1)"}},
    {"left when already left: nothing", "2B D2 04 0D 00 64 C1", {"Char(0xC1)"}},
    {"wrong check byte: nothing", "2B D2 04 0D 01 63 C1", {"Char(0xC1)"}},
    {"justification cut off", "2B D2 04 0D 01", {}},
    {"indent reset; 4 bytes", "39 2B D2 06 11 C2 C2 C2 C2 2B D2 06 11 C2 C2 C2 C2 C1",
     {"Format(13,720,0,720)", "Format(13,0,0,0)", "Char(0xC1)"}},
    {"attribute 4 on; 2 bytes", "2B D4 04 0A 00 01 C1", {"Format(8,4,1,0)", "Char(0xC1)"}},
    {"attribute 4 off", "2B D4 02 0E C1", {"Format(8,4,0,0)", "Char(0xC1)"}},
    {"attribute 4 off skips a longer control's byte", "2B D4 03 0E C2 C1", {"Format(8,4,0,0)", "Char(0xC1)"}},
    {"mark 8 flushes and skips", "40 2B D4 03 47 C2 C1", {"Char(0x40)", "Special(8)", "Char(0xC1)"}},
    {"attribute 12 on skips", "2B D4 03 72 C2 C1", {"Format(8,12,1,0)", "Char(0xC1)"}},
    {"attribute 12 off", "2B D4 02 76 C1", {"Format(8,12,0,0)", "Char(0xC1)"}},
    {"mark 9 after two blanks", "40 40 2B D9 02 88 C1",
     {"Char(0x40)", "Char(0x40)", "Special(9)", "Char(0xC1)"}},
    {"mark 10", "2B D9 04 89 C2 C2 C1", {"Special(10)", "Char(0xC1)"}},
    {"font with an unknown type is skipped", "2B D1 05 02 C2 C2 C2 C1", {"Char(0xC1)"}},
    {"font control too short takes nothing that follows", "2B D1 02 05 00 0B 00 90 00 C1",
     {"Char(0x90)", "Char(0xC1)"}},
    {"control longer than its layout: the rest skipped", "2B D4 05 0E C1 C2 C3 C4",
     {"Format(8,4,0,0)", "Char(0xC4)"}},
};

// Takes the list by value, so the append does not change the table's row. An empty body becomes
// just Break(2,0): a control cut off by the end of the input must still let the run finish.
Calls WithEnd(Calls calls) {
  calls.push_back("Break(2,0)");
  return calls;
}

}  // namespace

// The table's numbers fit integer sums. A font size is its operand over 6, fraction dropped: 0x95
// = 149 gives 24, and 0xFF88 = -120 gives -20, shown as 65516. Spacing is line height times half
// lines over 2 in 32 bits: 240 * 3 / 2 = 360, while 65535 * 65535 wraps to -131071 and gives
// -65535.
TEST(Controls, Cases) {
  for (const Case& row : kCases)
    EXPECT_EQ(testhost::Body(Hex(row.hex)), WithEnd(row.body)) << row.what << ": " << row.hex;
}

// Repeats the table with the input handed over in small reads, so that controls are split between
// reads at different bytes. The calls must be the same as in Cases, which means a control's
// half-read state has to survive until the next read.
TEST(Controls, CasesWithShortHostReads) {
  for (const Case& row : kCases)
    for (uint32_t cap : {1u, 2u, 3u})
      EXPECT_EQ(testhost::Body(Hex(row.hex), cap), WithEnd(row.body)) << row.what << ", reads of " << cap;
}

TEST(Controls, StateChanged) {
  // One stream sets every field checked below: font operand 0x000B is 11, size 0x0090 = 144 gives
  // 24, and height 0x01E0 is 480. The fields are read directly because a change of state need not
  // show in the calls.
  Session session(Hex("39 2B D1 07 05 00 0B 00 90 00 2B D2 03 09 03 2B D2 04 15 01 E0 2B D2 04 0D 01 64 "
                "2B D1 02 8A 2B D4 04 0A 00 00 2B D4 02 72 40 40 2B D9 02 88"));
  session.Begin();
  session.Read();
  const auto& data = session.proc->data;
  EXPECT_EQ(data.fontId, 11);
  EXPECT_EQ(data.fontSize, 24);
  EXPECT_EQ(data.lineSpacing, 3);
  EXPECT_EQ(data.lineHeight, 480);
  EXPECT_EQ(data.attr2On, 1);
  EXPECT_EQ(data.attr4On, 1);
  EXPECT_EQ(data.attr12On, 1);
  EXPECT_EQ(data.indentLevel, 1);
}

TEST(Controls, MarksTakeAColumnAndCharacter7CDoesNot) {
  // After the indent tab the column is 5; each mark adds one, 0x7C none.
  for (auto [hex, column] : {std::pair{"39 2B D9 02 88 2B D4 02 47", 7},
                             std::pair{"39 2B D1 02 15 2B D1 02 15", 5}}) {
    // The first row is the tab to column 5 and then two marks, 5 + 1 + 1 = 7. The second has two
    // 0x7C controls in their place and stays at 5.
    Session session(Hex(hex));
    session.Begin();
    session.Read();
    EXPECT_EQ(session.proc->column, column) << hex;
  }
}

// StateChanged shows that one 39 leaves the level at 1, so the 0 expected here has to come from
// the bytes after it. The field is read itself, as the call list would not show the level.
TEST(Controls, IndentResetClearsTheLevelEvenWithoutIndents) {
  Session session(Hex("39 0D 2B D2 06 11 00 00 00 00"));
  session.Begin();
  session.Read();
  EXPECT_EQ(session.proc->data.indentLevel, 0);
}
