// The read loop: characters, the pending run, the script shifts, indent
// tabs, line ends, the envelope of multi-byte controls, the start of a read.
#include <gtest/gtest.h>

#include "platform/host_util/host_util.h"
#include "finalform/filter_proc.h"
#include "tests/test_host.h"

using testhost::Calls;
using testhost::Hex;
using testhost::Session;

namespace {

Calls operator+(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Case {
  const char* what;
  const char* hex;
  Calls body;  // after the announcements; a break routine that answers 0
};

const Case kCases[] = {
    {"characters and a blank", "C1 40 C2", {"Char(0xC1)", "Char(0x40)", "Char(0xC2)", "Break(2,0)"}},
    {"every character range", "42 5F 61 C9 CB FF",
     {"Char(0x42)", "Char(0x5F)", "Char(0x61)", "Char(0xC9)", "Char(0xCB)", "Char(0xFF)",
      "Break(2,0)"}},
    {"ignored bytes", "00 23 3F 01 2A 37 3B C1", {"Char(0xC1)", "Break(2,0)"}},
    {"backspaces change nothing", "40 16 1A 36 C1", {"Char(0x40)", "Char(0xC1)", "Break(2,0)"}},
    {"blanks are reported before the break", "C1 40 40 0D C2",
     {"Char(0xC1)", "Char(0x40)", "Char(0x40)", "Break(1,0)", "Char(0xC2)", "Break(2,0)"}},
    {"blanks and tabs at the end of the data", "C1 40 05",
     {"Char(0xC1)", "Char(0x40)", "Special(1)", "Break(2,0)"}},
    {"a tab is reported when the character arrives", "05 C1", {"Special(1)", "Char(0xC1)", "Break(2,0)"}},
    {"a shift before a pending blank reaches the host first", "40 09 C1",
     {"Format(8,11,1,0)", "Char(0x40)", "Char(0xC1)", "Break(2,0)"}},
    {"a second superscript does nothing", "09 09 C1", {"Format(8,11,1,0)", "Char(0xC1)", "Break(2,0)"}},
    {"subscript ends a superscript", "09 38 38 C1",
     {"Format(8,11,1,0)", "Format(8,11,0,0)", "Format(8,10,1,0)", "Char(0xC1)", "Break(2,0)"}},
    {"superscript ends a subscript", "38 09 C1",
     {"Format(8,10,1,0)", "Format(8,10,0,0)", "Char(0xC1)", "Break(2,0)"}},
    {"a carrier return closes the shift after the break", "09 C1 0D C2",
     {"Format(8,11,1,0)", "Char(0xC1)", "Break(1,0)", "Format(8,11,0,0)", "Char(0xC2)",
      "Break(2,0)"}},
    // Regression: 0x0C and 0x15 reported no break, so a host joined the last
    // word of a line to the first word of the next.
    {"0x0C and 0x15 break like a carrier return, then close the shift", "38 C1 0C C2 15 C3",
     {"Format(8,10,1,0)", "Char(0xC1)", "Break(1,0)", "Format(8,10,0,0)", "Char(0xC2)",
      "Break(1,0)", "Char(0xC3)", "Break(2,0)"}},
    {"blanks and tabs are reported before the break at 0x0C", "C1 40 05 0C C2",
     {"Char(0xC1)", "Char(0x40)", "Special(1)", "Break(1,0)", "Char(0xC2)", "Break(2,0)"}},
    {"blanks are reported before the break at 0x15", "C1 40 15 40 C2",
     {"Char(0xC1)", "Char(0x40)", "Break(1,0)", "Char(0x40)", "Char(0xC2)", "Break(2,0)"}},
    {"0x3A reports mark 4 and never breaks", "40 C1 3A C2",
     {"Char(0x40)", "Char(0xC1)", "Special(4)", "Char(0xC2)", "Break(2,0)"}},
    {"bracketed marks", "40 41 60 CA",
     {"Char(0x40)", "CharSet(0x30100)", "Special(6)", "CharSet(0x40250100)", "CharSet(0x30100)",
      "Special(7)", "CharSet(0x40250100)", "CharSet(0x30100)", "Special(3)",
      "CharSet(0x40250100)", "Break(2,0)"}},
    {"indent tab at the start of a line", "39 C1", {"Format(13,720,0,720)", "Char(0xC1)", "Break(2,0)"}},
    {"two indent tabs at the start", "39 39 C1",
     {"Format(13,720,0,720)", "Format(13,1440,0,1440)", "Char(0xC1)", "Break(2,0)"}},
    {"indent tab after text", "C1 40 39 C2",
     {"Char(0xC1)", "Char(0x40)", "Special(1)", "Format(13,720,0,0)", "Char(0xC2)", "Break(2,0)"}},
    {"indent tab after a blank alone", "40 39",
     {"Char(0x40)", "Special(1)", "Format(13,720,0,0)", "Break(2,0)"}},
    {"indent tab after text keeps the first indent", "39 C1 39",
     {"Format(13,720,0,720)", "Char(0xC1)", "Special(1)", "Format(13,1440,0,720)", "Break(2,0)"}},
    {"0x06 ends an indent in force", "39 C1 06 C2",
     {"Format(13,720,0,720)", "Char(0xC1)", "Break(1,0)", "Format(13,0,0,0)", "Char(0xC2)",
      "Break(2,0)"}},
    {"0x06 without an indent reports nothing more", "C1 06 C2",
     {"Char(0xC1)", "Break(1,0)", "Char(0xC2)", "Break(2,0)"}},
    {"0x3A ends an indent in force", "39 C1 3A",
     {"Format(13,720,0,720)", "Char(0xC1)", "Special(4)", "Format(13,0,0,0)", "Break(2,0)"}},
    {"0x0D keeps the indent: the next line starts at the indent column", "39 C1 0D 39 C2",
     {"Format(13,720,0,720)", "Char(0xC1)", "Break(1,0)", "Format(13,1440,0,1440)", "Char(0xC2)",
      "Break(2,0)"}},
    {"0x06 puts the next line at column 0", "39 C1 06 39 C2",
     {"Format(13,720,0,720)", "Char(0xC1)", "Break(1,0)", "Format(13,0,0,0)",
      "Format(13,720,0,720)", "Char(0xC2)", "Break(2,0)"}},
    {"0x15 keeps the indent", "39 C1 15 39",
     {"Format(13,720,0,720)", "Char(0xC1)", "Break(1,0)", "Format(13,1440,0,1440)",
      "Break(2,0)"}},
    {"0x0C keeps the indent", "39 C1 0C 39",
     {"Format(13,720,0,720)", "Char(0xC1)", "Break(1,0)", "Format(13,1440,0,1440)",
      "Break(2,0)"}},
    {"tabs move by the stops", "2B D2 06 01 00 01 00 0B 05 05 39",
     {"Format(21,0,0,0)", "TabStop(4,46,32,1440)", "Format(23,0,0,0)", "Special(1)", "Special(1)",
      "Special(1)", "Format(13,2880,0,0)", "Break(2,0)"}},
    {"unrecognised class: its parameters are skipped", "2B C0 05 01 C1 C2 C3 C4",
     {"Char(0xC4)", "Break(2,0)"}},
    {"recognised class, unrecognised type, nothing to skip", "2B D1 02 99 C1",
     {"Char(0xC1)", "Break(2,0)"}},
    {"the envelope does not flush", "40 2B D1 03 8A C5 C1",
     {"Format(8,2,1,0)", "Char(0x40)", "Char(0xC1)", "Break(2,0)"}},
    {"a control cut off by the end", "C1 2B D1", {"Char(0xC1)", "Break(2,0)"}},
    {"an empty document", "", {"Break(2,0)"}},
};

}  // namespace

TEST(ReadLoop, Cases) {
  for (const Case& row : kCases)
    EXPECT_EQ(testhost::Body(Hex(row.hex)), row.body) << row.what << ": " << row.hex;
}

// Whatever stretches the host's reads deliver, the calls stay the same.
TEST(ReadLoop, CasesWithShortHostReads) {
  for (const Case& row : kCases)
    for (uint32_t cap : {1u, 2u, 3u, 5u})
      EXPECT_EQ(testhost::Body(Hex(row.hex), cap), row.body) << row.what << ", reads of " << cap;
}

// Stopping, saving and resuming in a new instance at every carrier return
// gives the same characters, marks and breaks as one straight read.
TEST(ReadLoop, CasesResumedAtEveryCarrierReturn) {
  for (const Case& row : kCases)
    EXPECT_EQ(testhost::Visible(testhost::ResumedCalls(Hex(row.hex))), testhost::Visible(row.body))
        << row.what;
}

TEST(ReadLoop, BreakAnswersOtherThanOneGoOn) {
  for (uint16_t answer : {uint16_t{0}, uint16_t{2}, uint16_t{0xFFFF}}) {
    Session session(Hex("C1 0D C2 06 C3"));
    session.recorder.breakAnswer = [answer](int) { return answer; };
    session.Begin();
    EXPECT_EQ(session.ReadAll(), std::vector<int16_t>{-1}) << answer;
  }
}

TEST(ReadLoop, BreakAnswerOneStopsJustAfterTheCarrierReturn) {
  Session session(Hex("C1 0D C2 06 C3"));
  session.recorder.breakAnswer = [](int) { return uint16_t{1}; };
  session.Begin();
  EXPECT_EQ(session.Read(), 0);
  VwStreamTell(session.local, session.proc);
  EXPECT_EQ(session.proc->data.streamPos, 2u);
  EXPECT_EQ(session.Read(), 0);
  EXPECT_EQ(session.Read(), -1);
  EXPECT_EQ(testhost::Visible(session.recorder.calls),
            (Calls{"Char(0xC1)", "Break(1,0)", "Char(0xC2)", "Break(1,0)", "Char(0xC3)",
                   "Break(2,0)"}));
}

// The line ends that break (0x0D, 0x0C, 0x15 keep the indent; 0x06 ends it),
// with either answer, with and without an indent in force.  Stops at columns
// 3 and 8: an indent tab sets the indent to column 3, and a line after a
// line end that keeps indents starts at the indent column, 3 after one
// indent tab and 5 without.
TEST(ReadLoop, LineEndsThatBreak) {
  struct Case {
    const char* lineEnd;
    bool indented;
    int16_t columnAfter;  // the line end's next line starts here, with answer 0
    int32_t indentAfter;  // leftIndent in force on that line
  };
  const Case cases[] = {
      {"0D", false, 5, 0}, {"0D", true, 3, 432}, {"0C", false, 5, 0},
      {"0C", true, 3, 432}, {"15", false, 5, 0}, {"15", true, 3, 432},
      {"06", false, 0, 0}, {"06", true, 0, 0},
  };
  const std::string stops = "2B D2 09 01 00 01 00 04 01 00 09 ";
  for (const Case& row : cases) {
    const std::string text = std::string(row.indented ? "39 " : "") + "C1 40 " + row.lineEnd;
    const std::string what = std::string(row.lineEnd) + (row.indented ? " indented" : "");
    const Calls indent = row.indented ? Calls{"Format(13,432,0,432)"} : Calls{};
    const Calls list = {"Format(21,0,0,0)", "TabStop(4,46,32,432)", "TabStop(4,46,32,1152)",
                        "Format(23,0,0,0)"};

    // Answer 0: the read goes on after the line end, the indent kept or ended.
    Session goesOn(Hex(stops + text));
    goesOn.Begin();
    EXPECT_EQ(goesOn.ReadAll(), std::vector<int16_t>{-1}) << what;
    Calls expected = list + indent + Calls{"Char(0xC1)", "Char(0x40)", "Break(1,0)"};
    if (row.indented && std::string(row.lineEnd) == "06") expected.push_back("Format(13,0,0,0)");
    expected.push_back("Break(2,0)");
    Calls body = testhost::StripAnnouncements(goesOn.recorder.calls);
    body.erase(body.begin(), body.begin() + 2);  // the section start
    EXPECT_EQ(body, expected) << what;
    EXPECT_EQ(goesOn.proc->column, row.columnAfter) << what;
    EXPECT_EQ(goesOn.proc->lineHasOutput, 0) << what;
    EXPECT_EQ(goesOn.proc->data.leftIndent, row.indentAfter) << what;

    // Answer 1: the read stops just after the line end, nothing pending; the
    // next read starts at column 0 with no indent, the level kept.
    Session stopped(Hex(stops + text + " C2"));
    stopped.recorder.breakAnswer = [](int) { return uint16_t{SO_BREAK_STOP}; };
    stopped.Begin();
    EXPECT_EQ(stopped.Read(), 0) << what;
    VwStreamTell(stopped.local, stopped.proc);
    EXPECT_EQ(stopped.proc->data.streamPos, Hex(stops + text).size()) << what;
    EXPECT_EQ(stopped.proc->pendingCount, 0) << what;
    EXPECT_EQ(testhost::Visible(stopped.recorder.calls),
              (Calls{"Char(0xC1)", "Char(0x40)", "Break(1,0)"})) << what;
    stopped.recorder.calls.clear();
    EXPECT_EQ(stopped.Read(), -1) << what;
    EXPECT_EQ(testhost::StripAnnouncements(stopped.recorder.calls),
              (Calls{"Char(0xC2)", "Break(2,0)"})) << what;
    EXPECT_EQ(stopped.proc->column, 1) << what;
    EXPECT_EQ(stopped.proc->data.leftIndent, 0) << what;
    // A stop skips the line end's resets: the level is kept, after 0x06 too.
    EXPECT_EQ(stopped.proc->data.indentLevel, row.indented ? 1 : 0) << what;
  }
}

// Stopping at 0x0C or 0x15, saving, and resuming in a new instance gives the
// calls of a straight read, as it does at 0x0D.
TEST(ReadLoop, StopAndResumeAtLineEnds0Cand15) {
  const auto doc = Hex(
      "2B D2 09 01 00 01 00 04 01 00 09 39 C1 40 0C 05 C2 15 2B D1 02 8A C3 40 40 15 39 C4 0C C5");
  Calls straight = testhost::Body(doc);
  const Calls resumed = testhost::ResumedCalls(doc);
  EXPECT_EQ(testhost::Visible(resumed), testhost::Visible(straight));
  int reads = 0;
  for (const auto& call : resumed) reads += call == "Read";
  EXPECT_EQ(reads, 5);  // one per line end, and the last line
}

TEST(ReadLoop, StopWithAShiftOpenReportsNoOffAndTheNextReadStartsWithout) {
  Session session(Hex("09 C1 0D C2"));
  session.recorder.breakAnswer = [](int) { return uint16_t{1}; };
  session.Begin();
  session.Read();
  session.Read();
  EXPECT_EQ(testhost::StripAnnouncements(session.recorder.calls),
            (Calls{"SectionStart(0,0,0)", "CharSet(0x40250100)", "Format(8,11,1,0)", "Char(0xC1)",
                   "Break(1,0)", "Char(0xC2)", "Break(2,0)"}));
  EXPECT_EQ(session.proc->data.scriptState, 0);
}

// Every read starts left-aligned: a justification in force when a read
// stopped is not announced again, and the same control after the stop is a
// change again.  In the same instance and in one resumed from a saved block.
TEST(ReadLoop, AlignmentStartsLeftAtEveryRead) {
  const Calls kStart = {"Read",         "Format(21,0,0,0)", "Format(23,0,0,0)",
                        "Format(13,0,0,0)", "Format(12,1,0,0)", "FontId(0)",
                        "FontSize(24)", "Spacing(3,240,0,0)"};
  struct Case {
    const char* what;
    const char* afterStop;  // the document after "justified, C1, carrier return"
    Calls body;             // the second read's calls after kStart
    uint8_t alignmentAfter;
  };
  const Case cases[] = {
      {"text only", "C2", {"Char(0xC2)", "Break(2,0)"}, VW_ALIGN_LEFT},
      {"justified again is a change", "2B D2 04 0D 01 64 C2",
       {"Format(12,4,0,0)", "Char(0xC2)", "Break(2,0)"}, VW_ALIGN_JUSTIFIED},
      {"left is no change", "2B D2 04 0D 00 64 C2", {"Char(0xC2)", "Break(2,0)"}, VW_ALIGN_LEFT},
  };
  for (const Case& row : cases) {
    const auto doc = Hex(std::string("2B D2 04 0D 01 64 C1 0D ") + row.afterStop);
    for (bool resumed : {false, true}) {
      const std::string what = std::string(row.what) + (resumed ? ", resumed" : ", same instance");
      Session first(doc);
      first.recorder.breakAnswer = [](int) { return uint16_t{SO_BREAK_STOP}; };
      first.Begin();
      ASSERT_EQ(first.Read(), 0) << what;
      ASSERT_EQ(first.proc->data.alignment, VW_ALIGN_JUSTIFIED) << what;
      Session later(doc);
      Session* second = &first;
      if (resumed) {
        uint8_t block[VW_PROC_DATA_SIZE];
        VwStreamTell(first.local, first.proc);
        VwGetData(block, first.proc);
        VwSetData(block, later.proc);
        ASSERT_EQ(VwStreamSeek(later.local, later.proc), 0) << what;
        second = &later;
      }
      second->recorder.calls.clear();
      EXPECT_EQ(second->Read(), -1) << what;
      EXPECT_EQ(second->recorder.calls, kStart + row.body) << what;
      EXPECT_EQ(second->proc->data.alignment, row.alignmentAfter) << what;
    }
  }
}

TEST(ReadLoop, EndOfDataAgainRepeatsTheStartAndTheBreak) {
  Session session(Hex("C1"));
  session.Begin();
  EXPECT_EQ(session.Read(), -1);
  session.recorder.calls.clear();
  EXPECT_EQ(session.Read(), -1);
  EXPECT_EQ(testhost::StripAnnouncements(session.recorder.calls), Calls{"Break(2,0)"});
}

TEST(ReadLoop, FirstReadAnnouncesTheOpeningState) {
  Session session(Hex("C1 C2 C3 C4 C5 C6"));
  session.Begin();
  session.Read();
  EXPECT_EQ(Calls(session.recorder.calls.begin(), session.recorder.calls.begin() + 10),
            (Calls{"SectionStart(0,0,0)", "CharSet(0x40250100)", "Read", "Format(21,0,0,0)",
                   "Format(23,0,0,0)", "Format(13,0,0,0)", "Format(12,1,0,0)", "FontId(0)",
                   "FontSize(24)", "Spacing(3,240,0,0)"}));
}

// The run holds 512 entries; a longer run is reported as it fills, in order.
TEST(ReadLoop, RunsLongerThanThePendingRun) {
  for (size_t blanks : {511u, 512u, 513u, 1025u, 5000u}) {
    std::vector<uint8_t> doc(blanks, 0x40);
    doc.push_back(0x05);
    doc.push_back(0xC1);
    const Calls body = testhost::Body(doc);
    Calls expected(blanks, "Char(0x40)");
    expected.insert(expected.end(), {"Special(1)", "Char(0xC1)", "Break(2,0)"});
    EXPECT_EQ(body, expected) << blanks;
  }
}

TEST(ReadLoop, LongRunBeforeAShiftKeepsItsOrderAgainstTheShift) {
  // The shift is reported before the last entries that came before it, as
  // it would be with any run; the full run's first 512 come first.
  std::vector<uint8_t> doc(513, 0x40);
  doc.push_back(0x09);
  doc.push_back(0xC1);
  const Calls body = testhost::Body(doc);
  ASSERT_EQ(body.size(), 516u);
  EXPECT_EQ(body[511], "Char(0x40)");
  EXPECT_EQ(body[512], "Format(8,11,1,0)");
  EXPECT_EQ(body[513], "Char(0x40)");
}

// Length bytes of 0 and 1 announce no parameters: the text right after the
// control comes out, for an unknown control and a known one alike.
TEST(ReadLoop, EnvelopeLengthsBelowTwo) {
  for (const char* control : {"2B C0 00 01", "2B C0 01 01", "2B D4 00 72", "2B D1 01 05"}) {
    std::vector<uint8_t> doc = Hex(control);
    doc.resize(doc.size() + 70000, 0xC1);
    doc.push_back(0xC2);
    const Calls body = testhost::Body(doc);
    const bool attribute = std::string(control) == "2B D4 00 72";
    ASSERT_EQ(body.size(), 70000u + 2 + (attribute ? 1 : 0)) << control;
    EXPECT_EQ(body[attribute ? 1 : 0], "Char(0xC1)") << control;
    EXPECT_EQ(body[body.size() - 2], "Char(0xC2)") << control;
  }
}

TEST(ReadLoop, FailedHostReadEndsTheChunkAsTheEndOfTheData) {
  const uint32_t kilobytes = 1;
  UTSetGlobalOption(UT_OPTION_BUFFER_KB, &kilobytes, sizeof kilobytes);
  Session session(std::vector<uint8_t>(3000, 0xC1));
  UTClearGlobalOption(UT_OPTION_BUFFER_KB);
  session.file.failReadAt = 1;  // the first 1024 bytes arrive, then every read fails
  session.file.failReadsFrom = true;
  session.Begin();
  EXPECT_EQ(session.Read(), -1);
  Calls expected(1024, "Char(0xC1)");
  expected.push_back("Break(2,0)");
  EXPECT_EQ(testhost::StripAnnouncements(session.recorder.calls),
            (Calls{"SectionStart(0,0,0)", "CharSet(0x40250100)"}) + expected);
}
