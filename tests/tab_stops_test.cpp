// Tab stops: the list reader, the restore at the start of a read, and the
// two rules that turn stops into columns.
#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>

#include "finalform/tab_stops.h"
#include "tests/test_host.h"

using namespace dcafft;
using testhost::Calls;
using testhost::Hex;
using testhost::Session;

namespace {

constexpr int32_t kCol = kTwipsPerColumn;

// A FilterProc with just the tab table filled in, which is enough for TabTarget and IndentColumn
// without a session or host file. Entries that are not listed stay 0.
struct Stops {
  // Means that the count is the number of entries listed. It lies outside the int16_t range of
  // tabCount, so a case can still ask for any count, negative ones included.
  static constexpr int kAsListed = INT32_MIN;
  explicit Stops(std::initializer_list<int32_t> entries, int count = kAsListed) {
    int i = 0;
    // The list must fit the table's kMaxTabStops entries.
    for (int32_t e : entries) proc.data.tabStops[i++] = e;
    proc.data.tabCount = static_cast<int16_t>(count == kAsListed ? i : count);
  }
  FilterProc proc{};
};

// The calls of the first read after the announcements' own tab-stop list.
Calls FirstReadCalls(Session& session) {
  session.Begin();
  // Drops the section start that Begin recorded, so index 0 of the result is Read and index 1 the
  // first call of the restore.
  session.recorder.calls.clear();
  session.Read();
  return session.recorder.calls;
}

}  // namespace

// The target is the first listed stop, in table order, that lies beyond the column, given in whole
// columns. When there is none, it is the next multiple of 5: from 12, (12 / 5 + 1) * 5 = 15.
TEST(TabTarget, Cases) {
  struct Case {
    const char* what;
    Stops stops;
    int16_t column;
    int16_t target;
  };
  // Column -7 gives 0 because division truncates toward zero: -7 / 5 is -1, and (-1 + 1) * 5 is 0.
  // From 32767 the result 32770 does not fit 16 bits and becomes -32766. 278 columns are 40032
  // twips, so stops have to be compared in 32 bits. A stop at 1500 twips lies past column 10
  // (1440), yet dividing by 144 gives column 10 again.
  const Case cases[] = {
      {"no stops, from 0", Stops{}, 0, 5},
      {"no stops, from 4", Stops{}, 4, 5},
      {"no stops, from 5", Stops{}, 5, 10},
      {"no stops, from 12", Stops{}, 12, 15},
      {"no stops, negative column", Stops{}, -7, 0},
      {"no stops, wraps at the top", Stops{}, 32767, -32766},
      {"first stop past the column", Stops{10 * kCol, 20 * kCol}, 3, 10},
      {"a stop at the column does not count", Stops{10 * kCol, 20 * kCol}, 10, 20},
      {"past the last stop", Stops{10 * kCol, 20 * kCol}, 20, 25},
      {"the first qualifying entry wins", Stops{20 * kCol, 10 * kCol}, 3, 20},
      {"beyond 16-bit twips", Stops{278 * kCol}, 10, 278},
      {"a stop between columns gives the column", Stops{10 * kCol + 60}, 10, 10},
      {"entries past tabCount are not stops", Stops({7 * kCol, 21 * kCol, 25 * kCol}, 2), 21, 25},
      {"negative tabCount: no stops", Stops({30 * kCol}, -5), 3, 5},
  };
  for (const Case& row : cases) EXPECT_EQ(TabTarget(&row.stops.proc, row.column), row.target) << row.what;
}

// Regression: a tabCount above 40 from a block given to VwSetData made the
// tab target read the fields after the table as stops.
TEST(TabTarget, LooksAtNoMoreThanFortyEntries) {
  // The table is all zeros, so a scan held to forty entries finds nothing beyond column 12 and
  // falls back to 15; one that ran on into leftIndent would give 100.
  Stops stops({}, 1000);
  stops.proc.data.leftIndent = 100 * kCol;  // the field right after the table
  EXPECT_EQ(TabTarget(&stops.proc, 12), 15);
}

// The level counts from 1 through the table, up to the first entry that is not positive. Levels
// below 1 act as 1, and levels too high give the last positive entry reached. If the very first
// entry is not positive, the answer is column 5.
TEST(IndentColumn, Cases) {
  struct Case {
    const char* what;
    Stops stops;
    int16_t level;
    int16_t column;
  };
  // Level 7 over 5, 10, 15 meets the zero in the fourth entry and stays at 15. With -3 in front
  // the walk ends at once, so the 10 behind it is not reached and level 2 gives 5. Unlike
  // TabTarget, the walk also uses entries past tabCount.
  const Case cases[] = {
      {"level 0", Stops{5 * kCol, 10 * kCol, 15 * kCol}, 0, 5},
      {"level 1", Stops{5 * kCol, 10 * kCol, 15 * kCol}, 1, 5},
      {"level 2", Stops{5 * kCol, 10 * kCol, 15 * kCol}, 2, 10},
      {"level 3", Stops{5 * kCol, 10 * kCol, 15 * kCol}, 3, 15},
      {"level past the positive entries", Stops{5 * kCol, 10 * kCol, 15 * kCol}, 7, 15},
      {"negative level", Stops{5 * kCol}, -2, 5},
      {"first entry not positive", Stops{-3 * kCol, 10 * kCol}, 2, 5},
      {"a stop left by an earlier list", Stops({7 * kCol, 21 * kCol, 15 * kCol, 20 * kCol}, 2), 3,
       15},
      {"tabCount is not consulted", Stops({8 * kCol, 9 * kCol}, 0), 2, 9},
  };
  for (const Case& row : cases)
    EXPECT_EQ(IndentColumn(&row.stops.proc, row.level), row.column) << row.what;
}

TEST(IndentColumn, WalksAllFortyEntriesAtMost) {
  Stops stops{};
  // With forty positive entries nothing in the table ends the walk, so level 100 must stop at the
  // fortieth, column 40, rather than take 999 from the field behind it.
  for (int i = 0; i < kMaxTabStops; ++i) stops.proc.data.tabStops[i] = (i + 1) * kCol;
  stops.proc.data.leftIndent = 999 * kCol;  // right after the table
  EXPECT_EQ(IndentColumn(&stops.proc, 100), 40);
}

// An entry is a type byte and a two-byte position, high byte first, counted from 1. Units 0 means
// columns, so 00 0B is (11 - 1) * 144 = 1440 twips; units 1 means twips, so the same bytes give
// 10. The return value is what remains of listBytes after the entries taken; a length too short
// for one entry, even a negative one, comes back unchanged.
TEST(ReadTabStopList, Lists) {
  struct Case {
    const char* what;
    const char* entries;
    int16_t listBytes;
    int16_t units;
    Calls calls;
    int16_t tabCount;
    int16_t left;
  };
  // The frame of Format 21 and Format 23 is sent even when there is no stop to put in it.
  const Calls kEmpty = {"Format(21,0,0,0)", "Format(23,0,0,0)"};
  // 80 00 is -32768; less one, times 144, is -4718736, which 16-bit arithmetic could not hold. In
  // the cut-off list both position bytes are missing and count as -1 each: -256 - 1 is -257, less
  // one is -258, times 144 is -37152. That entry still counts as a stop, and nothing is left over.
  const Case cases[] = {
      {"two stops in columns", "01 00 0B 03 00 15", 6, 0,
       {"Format(21,0,0,0)", "TabStop(4,46,32,1440)", "TabStop(3,0,32,2880)", "Format(23,0,0,0)"},
       2, 0},
      {"the same in twips", "01 00 0B 03 00 15", 6, 1,
       {"Format(21,0,0,0)", "TabStop(4,46,32,10)", "TabStop(3,0,32,20)", "Format(23,0,0,0)"}, 2, 0},
      {"every stop type", "01 00 02 02 00 02 03 00 02 04 00 02 05 00 02 00 00 02 FF 00 02", 21, 1,
       {"Format(21,0,0,0)", "TabStop(4,46,32,1)", "TabStop(4,44,32,1)", "TabStop(3,0,32,1)",
        "TabStop(2,0,32,1)", "TabStop(4,58,32,1)", "TabStop(1,0,32,1)", "TabStop(1,0,32,1)",
        "Format(23,0,0,0)"},
       7, 0},
      {"positions 0 and 1 are both the margin", "01 00 00 01 00 01", 6, 0,
       {"Format(21,0,0,0)", "TabStop(4,46,32,0)", "TabStop(4,46,32,0)", "Format(23,0,0,0)"}, 2, 0},
      {"negative position, minus one in 32 bits", "04 80 00", 3, 0,
       {"Format(21,0,0,0)", "TabStop(2,0,32,-4718736)", "Format(23,0,0,0)"}, 1, 0},
      {"empty list", "", 0, 0, kEmpty, 0, 0},
      {"a part entry after a whole one", "01 00 0B 03", 4, 0,
       {"Format(21,0,0,0)", "TabStop(4,46,32,1440)", "Format(23,0,0,0)"}, 1, 1},
      {"7 bytes: two whole entries", "01 00 0B 03 00 15 00", 7, 0,
       {"Format(21,0,0,0)", "TabStop(4,46,32,1440)", "TabStop(3,0,32,2880)", "Format(23,0,0,0)"},
       2, 1},
      {"less than an entry", "01 00", 2, 0, kEmpty, 0, 2},
      {"negative", "", -3, 0, kEmpty, 0, -3},
      {"cut off by the end of the data", "01 00 0B 03", 6, 0,
       {"Format(21,0,0,0)", "TabStop(4,46,32,1440)", "TabStop(3,0,32,-37152)", "Format(23,0,0,0)"},
       2, 0},
  };
  for (const Case& row : cases) {
    Session session(Hex(row.entries));
    // ReadTabStopList gets only the proc and is called here without a stream call around it, so
    // the proc must be given its reader by hand.
    session.proc->localFile = session.local;
    EXPECT_EQ(ReadTabStopList(session.proc, row.listBytes, row.units), row.left) << row.what;
    EXPECT_EQ(session.recorder.calls, row.calls) << row.what;
    EXPECT_EQ(session.proc->data.tabCount, row.tabCount) << row.what;
  }
}

TEST(ReadTabStopList, FortyStopsAtMost) {
  std::string entries;
  for (int i = 1; i <= 42; ++i) {
    char entry[16];
    // Positions count from 1, so i + 1 puts stop i at column i.
    std::snprintf(entry, sizeof entry, "03 00 %02X ", i + 1);
    entries += entry;
  }
  Session session(Hex(entries));
  session.proc->localFile = session.local;
  // 42 entries are 126 bytes; the forty that are taken use 120 and leave 6.
  EXPECT_EQ(ReadTabStopList(session.proc, 126, 0), 6);
  EXPECT_EQ(session.recorder.calls.size(), 42u);  // the frame and 40 stops
  // Call 0 opens the frame, so call 40 is the fortieth stop: 40 * 144 = 5760.
  EXPECT_EQ(session.recorder.calls[40], "TabStop(3,0,32,5760)");
  EXPECT_EQ(session.proc->data.tabCount, 40);
  EXPECT_EQ(session.proc->data.tabStops[39], 40 * kCol);
}

TEST(ReadTabStopList, ShorterListKeepsTheLaterEntries) {
  Session session(Hex("03 00 06 03 00 0B 03 00 10 03 00 15  03 00 08 03 00 16"));
  session.proc->localFile = session.local;
  // Both lists come from the same data, the second starting where the first ended. The first sets
  // columns 5, 10, 15 and 20; the second overwrites the front two with 7 and 21.
  ReadTabStopList(session.proc, 12, 0);
  ReadTabStopList(session.proc, 6, 0);
  const int32_t* t = session.proc->data.tabStops;
  EXPECT_EQ(session.proc->data.tabCount, 2);
  EXPECT_EQ(std::vector<int32_t>(t, t + 4),
            (std::vector<int32_t>{7 * kCol, 21 * kCol, 15 * kCol, 20 * kCol}));
  // IndentColumn takes the leftover 15 as the third positive entry, while TabTarget stops at
  // tabCount 2 and goes from 21 to the next multiple of 5.
  EXPECT_EQ(IndentColumn(session.proc, 3), 15);
  EXPECT_EQ(TabTarget(session.proc, 21), 25);
}

TEST(TabStopControl, RecordsItsPositionAndConsumesItsBytes) {
  // Six bytes of text, the control, then C1.
  Session session(Hex("C1 C2 C3 C4 C5 C6 2B D2 09 01 00 01 00 0B 03 00 15 C1"));
  session.Begin();
  session.Read();
  EXPECT_EQ(testhost::StripAnnouncements(session.recorder.calls),
            (Calls{"SectionStart(0,0,0)", "CharSet(0x40250100)", "Char(0xC1)", "Char(0xC2)",
                   "Char(0xC3)", "Char(0xC4)", "Char(0xC5)", "Char(0xC6)", "Format(21,0,0,0)",
                   "TabStop(4,46,32,1440)", "TabStop(3,0,32,2880)", "Format(23,0,0,0)",
                   "Char(0xC1)", "Break(2,0)"}));
  // The offset of the control's 2B, after six bytes of text. The restore at the next read goes
  // back to this position.
  EXPECT_EQ(session.proc->data.tabCtlPos, 6u);
  EXPECT_EQ(session.proc->data.tabCount, 2);
}

// The length byte LL includes itself, the type and the units, so the list has LL - 3 bytes: 10
// gives 7 and 129 gives 126. Bytes left over must be passed by, or they would be read as document
// content ahead of C1.
TEST(TabStopControl, SkipsWhatTheListLeavesOver) {
  // LL 0x0A: 7 list bytes, two whole entries; the seventh skipped.
  EXPECT_EQ(testhost::Body(Hex("2B D2 0A 01 00 01 02 03 04 05 06 07 C1")),
            (Calls{"Format(21,0,0,0)", "TabStop(4,46,32,74016)", "TabStop(2,0,32,185040)",
                   "Format(23,0,0,0)", "Char(0xC1)", "Break(2,0)"}));
  // 42 entries (LL 0x81): 40 stops, the last 6 bytes skipped.
  std::string doc = "2B D2 81 01 00";
  for (int i = 0; i < 42; ++i) doc += " 03 00 02";
  const Calls body = testhost::Body(Hex(doc + " C1"));
  // Two frame calls and 40 stops, then the character and the closing break: 44 calls, with the
  // character at index 42.
  ASSERT_EQ(body.size(), 44u);
  EXPECT_EQ(body[42], "Char(0xC1)");
}

TEST(RestoreTabStops, RepeatsTheControlAndReturnsToTheText) {
  Session session(Hex("2B D2 09 01 00 01 00 0B 03 00 15 C1 0D C2"));
  session.recorder.breakAnswer = [](int) { return uint16_t{1}; };
  session.Begin();
  EXPECT_EQ(session.Read(), 0);
  // The second read has to announce the list again from the document and then go on with C2, after
  // the carrier return, not with C1, which follows the control.
  session.recorder.calls.clear();
  EXPECT_EQ(session.Read(), -1);
  EXPECT_EQ(session.recorder.calls,
            (Calls{"Read", "Format(21,0,0,0)", "TabStop(4,46,32,1440)", "TabStop(3,0,32,2880)",
                   "Format(23,0,0,0)", "Format(13,0,0,0)", "Format(12,1,0,0)", "FontId(0)",
                   "FontSize(24)", "Spacing(3,240,0,0)", "Char(0xC2)", "Break(2,0)"}));
}

// Begin sets tabCtlPos to 0, and here a real control stands at 0, so the first read announces its
// stop before it gets to the text.
TEST(RestoreTabStops, DocumentThatBeginsWithAControl) {
  Session session(Hex("2B D2 06 01 00 04 00 0B C1"));
  const Calls calls = FirstReadCalls(session);
  EXPECT_EQ(Calls(calls.begin(), calls.begin() + 4),
            (Calls{"Read", "Format(21,0,0,0)", "TabStop(2,0,32,1440)", "Format(23,0,0,0)"}));
}

// Regression: before the first tab-stop control the restore read the first
// five bytes of any document as a control and announced stops from its text.
TEST(RestoreTabStops, BeforeTheFirstControlAnnouncesAnEmptyList) {
  // Bytes 2 and 4 would read as LL 6 and units 1: one stop from C6 C7 C8.
  Session session(Hex("C1 C2 06 C4 01 C6 C7 C8"));
  session.proc->data.tabCount = 3;
  const Calls calls = FirstReadCalls(session);
  EXPECT_EQ(Calls(calls.begin(), calls.begin() + 4),
            (Calls{"Read", "Format(21,0,0,0)", "Format(23,0,0,0)", "Format(13,0,0,0)"}));
  EXPECT_EQ(session.proc->data.tabCount, 0);
  // The bytes looked at for a control must be given back, so the text still starts with the first
  // of them.
  EXPECT_EQ(testhost::StripAnnouncements(calls).front(), "Char(0xC1)");
}

// Regression: the end of the data within the restore's five bytes left the
// reader at the end, and a document shorter than five bytes lost its text.
TEST(RestoreTabStops, EndOfTheDataReportsDataEndAndKeepsTheText) {
  Session session(Hex("C1 C2"));
  const Calls calls = FirstReadCalls(session);
  // DataEnd(1) takes the place of the tab-stop frame; the other announcements follow as usual, and
  // the text is read from its first byte.
  EXPECT_EQ(calls, (Calls{"Read", "DataEnd(1)", "Format(13,0,0,0)", "Format(12,1,0,0)",
                          "FontId(0)", "FontSize(24)", "Spacing(3,240,0,0)", "Char(0xC1)",
                          "Char(0xC2)", "Break(2,0)"}));
}

TEST(RestoreTabStops, RecordedControlPastTheEnd) {
  Session session(Hex("C1 C2 C3 C4 C5 C6"));
  session.Begin();
  // Set after Begin, which would put it back to 0.
  session.proc->data.tabCtlPos = 1000;
  session.recorder.calls.clear();
  session.Read();
  EXPECT_EQ(session.recorder.calls[1], "DataEnd(1)");
  // Six characters and the closing break; the section start was cleared along with the other calls
  // of Begin.
  EXPECT_EQ(testhost::StripAnnouncements(session.recorder.calls).size(), 7u);
}

// Regression: the restore skipped a list's leftover bytes before seeking back
// (65533 pointless get-bytes at every read for a length byte of 0).
TEST(RestoreTabStops, MakesNoSkipBeforeGoingBack) {
  std::vector<uint8_t> doc = Hex("2B D2 00 01 00");  // listBytes -3: skip 65533
  // The document must reach beyond the skip: 5 + 65533 is 65538, so with 70000 bytes the first
  // read still gets to the carrier return that stops it.
  doc.resize(70000, 0xC1);
  doc.push_back(0x0D);
  doc.push_back(0xC2);
  Session session(doc);
  session.recorder.breakAnswer = [](int) { return uint16_t{1}; };
  session.Begin();
  EXPECT_EQ(session.Read(), 0);
  // From here the log holds only the second read, the one that has to restore.
  session.file.log.clear();
  EXPECT_EQ(session.Read(), -1);
  int reads = 0;
  // Adds 1 for an entry that starts with "read"; rfind with position 0 tests the prefix alone.
  for (const auto& entry : session.file.log) reads += entry.rfind("read", 0) == 0;
  EXPECT_LE(reads, 4);  // the control's bytes, the text after the stop, the end
}

// The state block keeps only stop positions: the kinds come back from the
// document.  A host that resumes over a document whose tab-stop control was
// changed after the list was read is told the list as it stands now.
TEST(RestoreTabStops, ReadsTheControlAsItStandsAtTheResume) {
  // 0: 2B D2 06 01, 4: units, 5: stop type, 6 and 7: position.
  const char* const kDoc = "2B D2 06 01 00 01 00 0B C1 0D C2";
  const Calls kEmptyList = {"Format(21,0,0,0)", "Format(23,0,0,0)"};
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
    Calls list;  // the restore's calls
    int16_t tabCount;
  };
  // A case changes at most one byte, at offset `at`, so the document's length and the resume point
  // stay the same. With 09 at offset 3 the control is no longer a tab-stop list, and the count of
  // 1 carried in the block drops to 0.
  const Case cases[] = {
      {"unchanged", 5, 0x01, {"Format(21,0,0,0)", "TabStop(4,46,32,1440)", "Format(23,0,0,0)"}, 1},
      {"type 02: on a comma", 5, 0x02,
       {"Format(21,0,0,0)", "TabStop(4,44,32,1440)", "Format(23,0,0,0)"}, 1},
      {"type 03: right", 5, 0x03, {"Format(21,0,0,0)", "TabStop(3,0,32,1440)", "Format(23,0,0,0)"}, 1},
      {"type 04: centre", 5, 0x04, {"Format(21,0,0,0)", "TabStop(2,0,32,1440)", "Format(23,0,0,0)"}, 1},
      {"type 05: on a colon", 5, 0x05,
       {"Format(21,0,0,0)", "TabStop(4,58,32,1440)", "Format(23,0,0,0)"}, 1},
      {"type 00: left", 5, 0x00, {"Format(21,0,0,0)", "TabStop(1,0,32,1440)", "Format(23,0,0,0)"}, 1},
      {"type FF: left", 5, 0xFF, {"Format(21,0,0,0)", "TabStop(1,0,32,1440)", "Format(23,0,0,0)"}, 1},
      {"units now twips", 4, 0x01, {"Format(21,0,0,0)", "TabStop(4,46,32,10)", "Format(23,0,0,0)"}, 1},
      {"control type no longer tab stops", 3, 0x09, kEmptyList, 0},
  };
  for (const Case& row : cases) {
    const auto doc = Hex(kDoc);
    Session first(doc);
    first.recorder.breakAnswer = [](int) { return uint16_t{SO_BREAK_STOP}; };
    first.Begin();
    ASSERT_EQ(first.Read(), 0) << row.what;
    VwStreamTell(first.local, first.proc);
    uint8_t block[VW_PROC_DATA_SIZE];
    VwGetData(block, first.proc);

    auto changed = doc;
    changed[row.at] = row.value;
    // The block was taken over the unchanged document and is now used over the changed one.
    Session later(changed);
    VwSetData(block, later.proc);
    ASSERT_EQ(VwStreamSeek(later.local, later.proc), 0) << row.what;
    EXPECT_EQ(later.Read(), -1) << row.what;
    const Calls& calls = later.recorder.calls;
    // Index 0 is Read, so the restore's calls start at index 1.
    EXPECT_EQ(Calls(calls.begin() + 1, calls.begin() + 1 + static_cast<long>(row.list.size())), row.list)
        << row.what;
    EXPECT_EQ(testhost::StripAnnouncements(calls), (Calls{"Char(0xC2)", "Break(2,0)"})) << row.what;
    EXPECT_EQ(later.proc->data.tabCount, row.tabCount) << row.what;
  }
}
