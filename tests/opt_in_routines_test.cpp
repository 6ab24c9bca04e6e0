// The opt-in routines case by case: the line ends, the backspaces and the
// declared code page, and registering them (mid-document, at VwLocalUp,
// under numbers that have no entry, as null).  Runs may be split anywhere,
// so the calls are compared with adjacent Text runs joined.
#include <gtest/gtest.h>

#include <climits>
#include <string>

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

bool Starts(const std::string& call, const char* prefix) { return call.rfind(prefix, 0) == 0; }

struct Reading {
  Calls calls;                    // everything, with the "Read" markers
  std::vector<int16_t> statuses;  // of every read
};

// Opens bytes, reads them to the end with every break answered `answer` and
// returns what the host received.
Reading ReadWith(const std::vector<uint8_t>& bytes, unsigned optIn, uint16_t answer = SO_BREAK_GO_ON,
                 uint32_t maxRead = 0) {
  Session session(bytes);
  session.file.maxRead = maxRead;
  session.recorder.RegisterOptIn(session.proc, optIn);
  session.recorder.breakAnswer = [answer](int) { return answer; };
  session.Begin();
  Reading reading;
  reading.statuses = session.ReadAll();
  reading.calls = session.recorder.calls;
  EXPECT_TRUE(session.recorder.userValuesIntact);
  return reading;
}

// The calls after the open, the section start and each read's
// announcements, runs joined.
Calls BodyOf(const Calls& calls) {
  Calls body = testhost::StripAnnouncements(calls);
  body.erase(body.begin(), body.begin() + 2);
  return testhost::JoinText(body);
}

// A case read with all four opt-in routines, whole and with host reads of
// 1, 2 and 3 bytes: the body must be `want`, and folded, the whole sequence
// must be what a host without them receives.
void ExpectCase(const std::string& what, const std::string& hex, const Calls& want,
                uint16_t answer = SO_BREAK_GO_ON) {
  const auto bytes = Hex(hex);
  const Reading standard = ReadWith(bytes, 0, answer);
  for (uint32_t cap : {0u, 1u, 2u, 3u}) {
    const Reading reading = ReadWith(bytes, testhost::kOptAll, answer, cap);
    const std::string where = what + " (" + hex + "), reads of " + std::to_string(cap);
    EXPECT_EQ(BodyOf(reading.calls), want) << where;
    EXPECT_EQ(testhost::Fold(reading.calls), standard.calls) << where;
    EXPECT_EQ(reading.statuses, standard.statuses) << where;
  }
}

Calls Only(const Calls& calls, const char* prefix) {
  Calls kept;
  for (const std::string& call : calls)
    if (Starts(call, prefix)) kept.push_back(call);
  return kept;
}

}  // namespace

// Each line-end byte after a blank run held behind a superscript shift, on
// an indented line, with the break routine answering "go on" and "stop".
// 0x3A never asks; 0x06 and 0x3A end the indent, the others keep it.
TEST(OptInLineEnds, EveryLineEndByteWithBothAnswers) {
  const Calls head = {"Format(13,720,0,720)", "Text(C1)", "Format(8,11,1,0)", "Text(40 40)"};
  struct Case {
    const char* byte;
    uint16_t answer;
    Calls rest;  // after head; the body of every read
    std::vector<int16_t> statuses;
  };
  const Case cases[] = {
      {"06", SO_BREAK_GO_ON,
       {"LineEnd(0x06)", "Break(1,0)", "Format(8,11,0,0)", "Format(13,0,0,0)", "Text(C2)", "Break(2,0)"},
       {-1}},
      {"06", SO_BREAK_STOP, {"LineEnd(0x06)", "Break(1,0)", "Text(C2)", "Break(2,0)"}, {0, -1}},
      {"0C", SO_BREAK_GO_ON, {"LineEnd(0x0C)", "Break(1,0)", "Format(8,11,0,0)", "Text(C2)", "Break(2,0)"},
       {-1}},
      {"0C", SO_BREAK_STOP, {"LineEnd(0x0C)", "Break(1,0)", "Text(C2)", "Break(2,0)"}, {0, -1}},
      {"0D", SO_BREAK_GO_ON, {"LineEnd(0x0D)", "Break(1,0)", "Format(8,11,0,0)", "Text(C2)", "Break(2,0)"},
       {-1}},
      {"0D", SO_BREAK_STOP, {"LineEnd(0x0D)", "Break(1,0)", "Text(C2)", "Break(2,0)"}, {0, -1}},
      {"15", SO_BREAK_GO_ON, {"LineEnd(0x15)", "Break(1,0)", "Format(8,11,0,0)", "Text(C2)", "Break(2,0)"},
       {-1}},
      {"15", SO_BREAK_STOP, {"LineEnd(0x15)", "Break(1,0)", "Text(C2)", "Break(2,0)"}, {0, -1}},
      {"3A", SO_BREAK_GO_ON,
       {"LineEnd(0x3A)", "Special(4)", "Format(8,11,0,0)", "Format(13,0,0,0)", "Text(C2)", "Break(2,0)"},
       {-1}},
      {"3A", SO_BREAK_STOP,
       {"LineEnd(0x3A)", "Special(4)", "Format(8,11,0,0)", "Format(13,0,0,0)", "Text(C2)", "Break(2,0)"},
       {-1}},
  };
  for (const Case& row : cases) {
    const std::string hex = std::string("39 C1 40 40 09 ") + row.byte + " C2";
    const std::string what = std::string(row.byte) + (row.answer == SO_BREAK_STOP ? " stop" : " go on");
    ExpectCase(what, hex, head + row.rest, row.answer);
    EXPECT_EQ(ReadWith(Hex(hex), testhost::kOptAll, row.answer).statuses, row.statuses) << what;
  }
}

// A stop at a line end leaves the reader just after its byte, as without
// the routine, in the same instance and resumed in a new one.
TEST(OptInLineEnds, StopLeavesTheReaderJustAfterTheLineEnd) {
  for (const char* byte : {"06", "0C", "0D", "15"}) {
    const auto bytes = Hex(std::string("C1 40 ") + byte + " C2");
    Session first(bytes);
    first.recorder.RegisterOptIn(first.proc);
    first.recorder.breakAnswer = [](int) { return uint16_t{SO_BREAK_STOP}; };
    first.Begin();
    ASSERT_EQ(first.Read(), 0) << byte;
    VwStreamTell(first.local, first.proc);
    EXPECT_EQ(first.proc->data.streamPos, 3u) << byte;
    uint8_t block[VW_PROC_DATA_SIZE];
    VwGetData(block, first.proc);
    Session later(bytes);
    later.recorder.RegisterOptIn(later.proc);
    VwSetData(block, later.proc);
    ASSERT_EQ(VwStreamSeek(later.local, later.proc), 0) << byte;
    EXPECT_EQ(later.Read(), -1) << byte;
    EXPECT_EQ(testhost::JoinText(testhost::StripAnnouncements(later.recorder.calls)),
              (Calls{"Text(C2)", "Break(2,0)"}))
        << byte;
  }
}

// Only line-end bytes of the text count: not those in a control's
// parameters, its skipped bytes, a tab-stop list or the restore's reading
// of it again, and not the end of the data.
TEST(OptInLineEnds, OnlyBytesOfTheText) {
  ExpectCase("skipped by a control without a handler", "2B C0 05 01 0D 15 06 C1", {"Text(C1)", "Break(2,0)"});
  ExpectCase("skipped after a handler", "2B D4 04 47 0D 3A C1", {"Special(8)", "Text(C1)", "Break(2,0)"});
  ExpectCase("a parameter of a fixed layout", "2B D2 03 09 0D C1",
             {"Spacing(3,1560,0,0)", "Text(C1)", "Break(2,0)"});
  ExpectCase("the end of the data", "C1 40", {"Text(C1 40)", "Break(2,0)"});
  // The stop's type byte is 0x0D and its position 0x3A: read at the control
  // and again by the restore of the second read.
  const auto bytes = Hex("2B D2 06 01 00 0D 00 3A C1 0D C2");
  for (uint16_t answer : {uint16_t{SO_BREAK_GO_ON}, uint16_t{SO_BREAK_STOP}}) {
    const Reading reading = ReadWith(bytes, testhost::kOptAll, answer);
    EXPECT_EQ(Only(reading.calls, "LineEnd("), Calls{"LineEnd(0x0D)"}) << answer;
    EXPECT_EQ(Only(reading.calls, "TabStop(").size(), answer == SO_BREAK_STOP ? 3u : 2u) << answer;
  }
}

// Backspaces are reported where they stand; what is held before one is
// reported after it, and counted in it.
TEST(OptInBackspaces, Cases) {
  struct Case {
    const char* what;
    const char* hex;
    Calls body;
  };
  const Case cases[] = {
      {"NOT, three backspaces, three underscores", "D5 D6 E3 16 16 16 6D 6D 6D",
       {"Text(D5 D6 E3)", "Backspace(0x16,0)", "Backspace(0x16,0)", "Backspace(0x16,0)", "Text(6D 6D 6D)",
        "Break(2,0)"}},
      {"Rene, a backspace, an accent", "D9 85 95 85 1A 7D",
       {"Text(D9 85 95 85)", "Backspace(0x1A,0)", "Text(7D)", "Break(2,0)"}},
      {"two blanks held", "C1 40 40 36 C2", {"Text(C1)", "Backspace(0x36,2)", "Text(40 40 C2)", "Break(2,0)"}},
      {"blanks and a tab held", "C1 40 05 40 16 C2",
       {"Text(C1)", "Backspace(0x16,3)", "Text(40)", "Special(1)", "Text(40 C2)", "Break(2,0)"}},
      {"the count grows between backspaces", "40 16 40 1A 05 36 C1",
       {"Backspace(0x16,1)", "Backspace(0x1A,2)", "Backspace(0x36,3)", "Text(40 40)", "Special(1)",
        "Text(C1)", "Break(2,0)"}},
      {"nothing flushed: a shift after it still comes before the blank", "40 16 09 C1",
       {"Backspace(0x16,1)", "Format(8,11,1,0)", "Text(40 C1)", "Break(2,0)"}},
      {"0x7C of 2B D1 15 leaves the blank held", "40 2B D1 02 15 16 C1",
       {"Text(7C)", "Backspace(0x16,1)", "Text(40 C1)", "Break(2,0)"}},
      {"a mark of a control reports what is held", "40 2B D9 02 88 16 C1",
       {"Text(40)", "Special(9)", "Backspace(0x16,0)", "Text(C1)", "Break(2,0)"}},
      {"a line end reports what is held", "C1 40 0D 16 C2",
       {"Text(C1 40)", "LineEnd(0x0D)", "Break(1,0)", "Backspace(0x16,0)", "Text(C2)", "Break(2,0)"}},
      {"held at the end of the data", "40 40 1A", {"Backspace(0x1A,2)", "Text(40 40)", "Break(2,0)"}},
      {"in a control's parameters: none", "2B C0 05 01 16 1A 36 C1", {"Text(C1)", "Break(2,0)"}},
      {"in a fixed layout's parameter: none", "2B D2 03 09 16 C1",
       {"Spacing(3,2640,0,0)", "Text(C1)", "Break(2,0)"}},
  };
  for (const Case& row : cases) ExpectCase(row.what, row.hex, row.body);
}

// A held run that fills is reported; the count starts again from there.
TEST(OptInBackspaces, ARunThatFilledCountsFromItsFlush) {
  const size_t full = dcafft::kPendingRunCapacity;
  const std::string blanks = [](size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += (i == 0 ? "40" : " 40");
    return text;
  }(full);
  ExpectCase("a full run", blanks + " 16 C1",
             {"Backspace(0x16," + std::to_string(full) + ")", "Text(" + blanks + " C1)", "Break(2,0)"});
  ExpectCase("one more than a full run", blanks + " 40 16 C1",
             {"Text(" + blanks + ")", "Backspace(0x16,1)", "Text(40 C1)", "Break(2,0)"});
}

// 2B D1 LL 01 declares the character set and the code page; its values
// come right after the document character set it announces.
TEST(OptInCodePage, Cases) {
  struct Case {
    const char* what;
    const char* hex;
    Calls body;
  };
  const Calls first = {"Text(86 89 99 A2 A3)", "Break(2,0)"};
  const Calls german = {"CharSet(0x40250100)", "CodePage(953,273)"};
  const Case cases[] = {
      {"its own length", "2B D1 06 01 03 B9 01 11 86 89 99 A2 A3", german + first},
      {"one byte longer", "2B D1 07 01 03 B9 01 11 C1 86 89 99 A2 A3", german + first},
      {"ten bytes longer", "2B D1 10 01 03 B9 01 11 C1 C1 C1 C1 C1 0D C1 C1 C1 C1 86 89 99 A2 A3",
       german + first},
      {"one byte short: skipped", "2B D1 05 01 03 B9 01 86 89 99 A2 A3", first},
      {"length 2: skipped", "2B D1 02 01 86 89 99 A2 A3", first},
      {"length 1: skipped", "2B D1 01 01 86 89 99 A2 A3", first},
      {"length 0: skipped", "2B D1 00 01 86 89 99 A2 A3", first},
      {"two declarations", "2B D1 06 01 01 2C 01 11 C1 2B D1 06 01 01 2C 00 25 C2",
       {"CharSet(0x40250100)", "CodePage(300,273)", "Text(C1)", "CharSet(0x40250100)", "CodePage(300,37)",
        "Text(C2)", "Break(2,0)"}},
      {"held blanks wait", "C1 40 2B D1 06 01 01 2C 01 F4 C2",
       {"Text(C1)", "CharSet(0x40250100)", "CodePage(300,500)", "Text(40 C2)", "Break(2,0)"}},
      {"values of every bit", "2B D1 06 01 FF FF 80 00", {"CharSet(0x40250100)", "CodePage(65535,32768)", "Break(2,0)"}},
  };
  for (const Case& row : cases) ExpectCase(row.what, row.hex, row.body);
}

// Cut off by the end of the data, the control is read as it always was
// (its character set announced); it carries no code page, and a host is
// told none: a value made of missing bytes would name a page at random.
TEST(OptInCodePage, CutOffByTheEndOfTheData) {
  for (const char* hex : {"C1 2B D1 06 01 03 B9 01", "C1 2B D1 06 01 03"})
    EXPECT_EQ(BodyOf(ReadWith(Hex(hex), testhost::kOptAll).calls),
              (Calls{"Text(C1)", "CharSet(0x40250100)", "Break(2,0)"})) << hex;
  for (const char* hex : {"C1 2B D1 06", "C1 2B D1"})
    EXPECT_EQ(BodyOf(ReadWith(Hex(hex), testhost::kOptAll).calls), (Calls{"Text(C1)", "Break(2,0)"})) << hex;
}

TEST(OptInCodePage, ReportedWhetherOrNotSoCharSetIsRegistered) {
  Session session(Hex("C1 2B D1 06 01 03 B9 01 11 C2"));
  session.recorder.RegisterOptIn(session.proc);
  VwSetSoRtn(SO_CHARSET, nullptr, session.proc);
  session.Begin();
  session.ReadAll();
  EXPECT_EQ(testhost::JoinText(testhost::StripAnnouncements(session.recorder.calls)),
            (Calls{"SectionStart(0,0,0)", "Text(C1)", "CodePage(953,273)", "Text(C2)", "Break(2,0)"}));
}

// Once, at the control: a later read does not announce it again.
TEST(OptInCodePage, NotAnnouncedAgainByLaterReads) {
  const Reading reading = ReadWith(Hex("2B D1 06 01 03 B9 01 11 C1 0D C2 0D C3"), testhost::kOptAll, SO_BREAK_STOP);
  EXPECT_EQ(reading.statuses, (std::vector<int16_t>{0, 0, -1}));
  EXPECT_EQ(Only(reading.calls, "CodePage("), Calls{"CodePage(953,273)"});
}

// While SO_TEXT is registered SoChar is never called, registered or not,
// and every code that would reach it reaches SoText: characters, held
// blanks, 0x7C.
TEST(OptInText, EveryCodeOfSoCharComesAsText) {
  const auto bytes = Hex("C1 40 40 C2 2B D1 02 15 40 05 C3 0D 40 41 FF");
  for (bool charRegistered : {true, false}) {
    Session session(bytes);
    session.recorder.RegisterOptIn(session.proc, testhost::kOptText);
    if (!charRegistered) VwSetSoRtn(SO_CHAR, nullptr, session.proc);
    session.Begin();
    session.ReadAll();
    EXPECT_EQ(Only(session.recorder.calls, "Char("), Calls{}) << charRegistered;
    EXPECT_EQ(testhost::Fold(session.recorder.calls), ReadWith(bytes, 0).calls) << charRegistered;
    for (const std::string& call : session.recorder.calls) EXPECT_NE(call, "Text()");
  }
}

// Registering and unregistering between reads takes effect at the next
// call; the calls stay the standard ones throughout, folded.
TEST(OptInRegistration, BetweenReads) {
  const auto bytes = Hex("C1 C2 0D C3 40 16 C4 0D 2B D1 06 01 03 B9 01 11 C5 0D C6");
  Session standard(bytes);
  standard.recorder.breakAnswer = [](int) { return uint16_t{SO_BREAK_STOP}; };
  standard.Begin();
  standard.ReadAll();

  Session session(bytes);
  session.recorder.breakAnswer = [](int) { return uint16_t{SO_BREAK_STOP}; };
  session.Begin();
  EXPECT_EQ(session.Read(), 0);
  const size_t first = session.recorder.calls.size();
  session.recorder.RegisterOptIn(session.proc);
  EXPECT_EQ(session.Read(), 0);
  const size_t second = session.recorder.calls.size();
  for (int number : {SO_TEXT, SO_LINE_END, SO_CODE_PAGE, SO_BACKSPACE})
    VwSetSoRtn(static_cast<int16_t>(number), nullptr, session.proc);
  EXPECT_EQ(session.Read(), 0);
  EXPECT_EQ(session.Read(), -1);
  const Calls& calls = session.recorder.calls;
  const auto part = [&](size_t from, size_t to) {
    return testhost::JoinText(testhost::StripAnnouncements(
        Calls(calls.begin() + static_cast<long>(from), calls.begin() + static_cast<long>(to))));
  };
  EXPECT_EQ(part(0, first), (Calls{"SectionStart(0,0,0)", "CharSet(0x40250100)", "Char(0xC1)", "Char(0xC2)",
                                   "Break(1,0)"}));
  EXPECT_EQ(part(first, second),
            (Calls{"Text(C3)", "Backspace(0x16,1)", "Text(40 C4)", "LineEnd(0x0D)", "Break(1,0)"}));
  EXPECT_EQ(part(second, calls.size()),
            (Calls{"CharSet(0x40250100)", "Char(0xC5)", "Break(1,0)", "Char(0xC6)", "Break(2,0)"}));
  EXPECT_EQ(testhost::Fold(calls), standard.recorder.calls);
}

// VwLocalUp discards the opt-in registrations with the others.
TEST(OptInRegistration, LostAtLocalUp) {
  const auto bytes = Hex("C1 40 16 C2 0D 2B D1 06 01 03 B9 01 11 3A C3");
  Session session(bytes);
  session.recorder.RegisterOptIn(session.proc);
  LocalFile* second = nullptr;
  VwLocalUp(session.file.host(), &second, session.proc);
  ASSERT_NE(second, nullptr);
  HostFile* back = nullptr;
  VwLocalDown(session.local, &back);
  session.local = second;
  session.recorder.RegisterAll(session.proc);
  session.Begin();
  session.ReadAll();
  EXPECT_EQ(session.recorder.calls, ReadWith(bytes, 0).calls);
}

namespace {
int strayCalls = 0;
void Stray() { ++strayCalls; }
}  // namespace

// Numbers around the opt-in ones have no entry: registering there changes
// nothing, neither the standard calls nor the opt-in ones.
TEST(OptInRegistration, OtherNumbersChangeNothing) {
  const auto bytes = Hex("2B D2 06 01 00 01 00 0B C1 40 16 05 C2 0D 2B D1 06 01 03 B9 01 11 3A 41 C3 06");
  for (unsigned optIn : {0u, unsigned{testhost::kOptAll}}) {
    Session session(bytes);
    session.recorder.RegisterOptIn(session.proc, optIn);
    const auto stray = reinterpret_cast<SoRoutine>(&Stray);
    for (int number = INT16_MIN; number <= 0; ++number) VwSetSoRtn(static_cast<int16_t>(number), stray, session.proc);
    for (int number = 124; number < SO_TEXT; ++number) VwSetSoRtn(static_cast<int16_t>(number), stray, session.proc);
    for (int number = SO_BACKSPACE + 1; number <= INT16_MAX; ++number)
      VwSetSoRtn(static_cast<int16_t>(number), stray, session.proc);
    strayCalls = 0;
    session.Begin();
    session.ReadAll();
    EXPECT_EQ(strayCalls, 0) << optIn;
    EXPECT_EQ(session.recorder.calls, ReadWith(bytes, optIn).calls) << optIn;
  }
}

// Null unregisters each one alone; the others go on.
TEST(OptInRegistration, NullUnregisters) {
  const auto bytes = Hex("C1 40 16 C2 0D 2B D1 06 01 03 B9 01 11 3A C3");
  const struct {
    int number;
    unsigned bit;
    const char* prefix;
  } routines[] = {{SO_TEXT, testhost::kOptText, "Text("},
                  {SO_LINE_END, testhost::kOptLineEnd, "LineEnd("},
                  {SO_CODE_PAGE, testhost::kOptCodePage, "CodePage("},
                  {SO_BACKSPACE, testhost::kOptBackspace, "Backspace("}};
  for (const auto& routine : routines) {
    Session session(bytes);
    session.recorder.RegisterOptIn(session.proc);
    VwSetSoRtn(static_cast<int16_t>(routine.number), nullptr, session.proc);
    session.Begin();
    session.ReadAll();
    EXPECT_EQ(session.recorder.calls, ReadWith(bytes, testhost::kOptAll & ~routine.bit).calls) << routine.prefix;
    EXPECT_EQ(Only(session.recorder.calls, routine.prefix), Calls{}) << routine.prefix;
  }
}

// Each routine alone, and all four: the same standard calls, folded.
TEST(OptInRegistration, AnyChoiceFoldsToTheStandardCalls) {
  const auto bytes = Hex("39 C1 40 40 16 09 C2 2B D1 02 15 0C 40 05 36 2B D1 06 01 03 B9 01 11 C3 06 C4 15 3A 40");
  for (uint16_t answer : {uint16_t{SO_BREAK_GO_ON}, uint16_t{SO_BREAK_STOP}}) {
    const Reading standard = ReadWith(bytes, 0, answer);
    for (unsigned optIn = 1; optIn <= testhost::kOptAll; ++optIn) {
      const Reading reading = ReadWith(bytes, optIn, answer);
      EXPECT_EQ(testhost::Fold(reading.calls), standard.calls) << optIn << ", answer " << answer;
      EXPECT_EQ(reading.statuses, standard.statuses) << optIn << ", answer " << answer;
    }
  }
}
