// Entry points of the instance: the routine table by host version,
// registration, information items, the state block copies, allocation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <regex>

#include "finalform/filter_proc.h"
#include "tests/test_heap.h"
#include "tests/test_host.h"

using namespace dcafft;

namespace {

// A non-null pattern that is never followed. It lets a test tell a slot the module wrote as null
// from one it did not write at all, since both would read as null in a zeroed table.
void* const kUntouched = reinterpret_cast<void*>(0x5A5A);

// The table has 40 entries while the longest one expected is 34, so a write up to six slots beyond
// the end lands in the array and shows as a changed kUntouched.
std::array<void*, 40> TableFor(uint16_t version) {
  std::array<void*, 40> table;
  table.fill(kUntouched);
  VwGetRtns(table.data(), version);
  return table;
}

void* Entry(auto function) { return reinterpret_cast<void*>(function); }

// Registered only for their addresses. The tests compare table entries against them and never read
// a document with them registered, so their bodies can stay empty.
void RoutineA() {}
void RoutineB() {}
SoRoutine A() { return &RoutineA; }
SoRoutine B() { return &RoutineB; }

// An instance with a reader attached over an in-memory file, released in reverse order of
// creation. VwLocalUp resets the routine table, so a test has to register its routines after
// constructing this, not before. The file is a member, so the pointer handed back by VwLocalDown
// needs no further handling.
struct Instance {
  Instance() {
    proc = VwAllocProc();
    VwLocalUp(file.host(), &local, proc);
  }
  ~Instance() {
    HostFile* back;
    VwLocalDown(local, &back);
    VwFreeProc(proc);
  }
  // Only for numbers that have an entry. RoutineIndex gives a negative index for the others, such
  // as 119 and 120, and that would index outside the table.
  SoRoutine At(int number) const { return proc->routines[RoutineIndex(number)]; }
  testhost::MemoryFile file;
  FilterProc* proc;
  LocalFile* local = nullptr;
};

}  // namespace

TEST(RoutineTable, FixedSlots) {
  const auto t = TableFor(30);
  // The position in this list is the slot number a host looks up, so the order matters as much as
  // the names. Slots 15 and 16 must be written as null: left alone they would still hold
  // kUntouched and fail.
  const void* expected[18] = {
      Entry(VwStreamOpen), Entry(VwStreamSection), Entry(VwStreamRead), Entry(VwStreamTell),
      Entry(VwStreamSeek), Entry(VwGetInfo),       Entry(VwGetData),    Entry(VwSetData),
      Entry(VwLocalUp),    Entry(VwLocalDown),     Entry(VwAllocProc),  Entry(VwFreeProc),
      Entry(VwSetUser),    Entry(VwSetSoRtn),      Entry(VwStreamClose), nullptr,
      nullptr,             Entry(VwStreamReadRecord)};
  for (int i = 0; i < 18; ++i) EXPECT_EQ(t[static_cast<size_t>(i)], expected[i]) << i;
}

TEST(RoutineTable, SlotsWrittenByHostVersion) {
  struct Case {
    uint16_t version;
    int written;  // slots 0..written-1 are written, the rest untouched
  };
  // The versions stand on both sides of each step: 18 and 19, 22 and 23, 29 and 30. Version 22
  // still gets 19 slots, for example, while 23 gets 23. The extremes 0 and 65535 show that the
  // shortest and longest tables also hold at the ends of the range.
  for (const Case row : {Case{0, 18}, Case{18, 18}, Case{19, 19}, Case{22, 19}, Case{23, 23},
                       Case{29, 23}, Case{30, 34}, Case{65535, 34}}) {
    const auto t = TableFor(row.version);
    // Slots 0 to 17 are only required to be left alone or not by the written count; their contents
    // are checked in FixedSlots. From slot 19 on, a written slot must be null, which differs from
    // an unwritten one.
    for (int i = 0; i < 40; ++i) {
      const void* slot = t[static_cast<size_t>(i)];
      if (i >= row.written)
        EXPECT_EQ(slot, kUntouched) << "version " << row.version << " slot " << i;
      else if (i == 18)
        EXPECT_EQ(slot, Entry(VwDoSpecial)) << row.version;
      else if (i > 18)
        EXPECT_EQ(slot, nullptr) << "version " << row.version << " slot " << i;
    }
  }
}

TEST(Registration, NumbersWithoutAnEntryChangeNothing) {
  Instance instance;
  // These cover both sides of the valid range 1 to 123, the two gaps inside it, and the limits of
  // the 16-bit argument. A number turned into an index without a check would overwrite an entry or
  // memory beside the table.
  for (int number : {0, -1, 124, 119, 120, INT16_MIN, INT16_MAX})
    VwSetSoRtn(static_cast<int16_t>(number), A(), instance.proc);
  for (SoRoutine entry : instance.proc->routines) EXPECT_EQ(entry, &SoNoOp);
}

TEST(Registration, EveryNumberWithAnEntryHasItsOwn) {
  Instance instance;
  for (int n = 1; n <= 123; ++n) {
    if (n == 119 || n == 120) continue;
    VwSetSoRtn(static_cast<int16_t>(n), A(), instance.proc);
    // With only n registered, each other entry must still do nothing, which proves that no two
    // numbers share an entry. The one exception is entry 4 while n is 121, because 121 writes
    // both.
    for (int m = 1; m <= 123; ++m)
      if (RoutineIndex(m) >= 0 && m != n && !(n == 121 && m == 4)) ASSERT_EQ(instance.At(m), &SoNoOp);
    EXPECT_EQ(instance.At(n), A());
    VwSetSoRtn(static_cast<int16_t>(n), nullptr, instance.proc);  // null unregisters
    EXPECT_EQ(instance.At(n), &SoNoOp);
    // Registering 121 filled entry 4 as well, so it is emptied here. Otherwise the pass for 122
    // would find it occupied and fail.
    if (n == 121) VwSetSoRtn(4, nullptr, instance.proc);
  }
}

TEST(Registration, Number121AlsoSetsTheTabStopRoutine) {
  Instance instance;
  VwSetSoRtn(4, A(), instance.proc);
  VwSetSoRtn(121, B(), instance.proc);
  EXPECT_EQ(instance.At(4), B());
  EXPECT_EQ(instance.At(121), B());
  // The link works in one direction only: 121 writes both entries, 4 writes just its own. The
  // later registration therefore decides what entry 4 holds, and entry 121 keeps B.
  VwSetSoRtn(4, A(), instance.proc);
  EXPECT_EQ(instance.At(4), A());
  EXPECT_EQ(instance.At(121), B());
}

TEST(Registration, LocalUpDiscardsEarlierRegistrations) {
  Instance instance;
  VwSetSoRtn(1, A(), instance.proc);
  LocalFile* second = nullptr;
  // A second reader on the same instance while the first is still up. This test releases the
  // second itself; the first stays in instance.local and is released by the destructor.
  VwLocalUp(instance.file.host(), &second, instance.proc);
  EXPECT_EQ(instance.At(1), &SoNoOp);
  HostFile* back;
  VwLocalDown(second, &back);
}

// Regression: a section started before VwLocalUp called through a null
// entry of the routine table.
TEST(Registration, SectionBeforeLocalUpCallsNothing) {
  // VwLocalUp is left out on purpose, so the routine table holds only what VwAllocProc put there.
  FilterProc* proc = VwAllocProc();
  EXPECT_EQ(VwStreamSection(nullptr, proc), 0);
  VwFreeProc(proc);
}

TEST(Registration, UnregisteredRoutinesAreNeverCalledAndReadsRunToTheEnd) {
  // Nothing registered: the document reads straight through in one call.
  testhost::MemoryFile file(testhost::Hex("C1 0D C2 0D C3"));
  FilterProc* proc = VwAllocProc();
  LocalFile* local;
  VwLocalUp(file.host(), &local, proc);
  FileInfo info;
  VwStreamOpen(local, 0, nullptr, &info, proc);
  EXPECT_EQ(VwStreamSection(local, proc), 0);
  // The document has two carrier returns, yet one read reaches the end, so what the do-nothing
  // routine answers at a line end must not count as a request to stop.
  EXPECT_EQ(VwStreamRead(local, proc), -1);
  HostFile* back;
  VwLocalDown(local, &back);
  VwFreeProc(proc);
}

TEST(Registration, RoutinesUnderOtherNumbersAreNeverCalled) {
  testhost::Session session(testhost::Hex(
      "2B D2 09 01 00 01 00 0B 03 00 15 C1 40 05 41 60 CA 3A 2B D4 02 47 09 38 0D 2B D1 07 05 "
      "00 0B 00 90 00"));
  session.Begin();
  session.ReadAll();
  for (const auto& call : session.recorder.calls) EXPECT_NE(call, "Unexpected");
  EXPECT_TRUE(session.recorder.userValuesIntact);
}

TEST(Information, Items) {
  struct Case {
    uint16_t item;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {1, {216, 0}}, {2, {0xF0, 2}}, {3, {0x40, 2}}, {4, {0x90, 1}},   {5, {0xB8, 1}},
      {6, {1, 0}},   {7, {0x0A, 4}}, {10, {0, 0}},   {11, {0, 0}},     {12, {0x78, 0x56, 0x34, 0x12}},
      {13, {0, 0, 0, 0}},
  };
  for (const Case& row : cases) {
    uint8_t buffer[16];
    std::memset(buffer, 0xAB, sizeof buffer);
    EXPECT_EQ(VwGetInfo(buffer, row.item), 1);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + row.bytes.size()), row.bytes) << row.item;
    // The byte after the value must keep its fill, which checks the item's width as well as its
    // content. Values are little-endian: item 1 is D8 00, that is 216, in two bytes, while items
    // 12 and 13 take four.
    EXPECT_EQ(buffer[row.bytes.size()], 0xAB) << row.item;
  }
}

TEST(Information, BuildDateAndTime) {
  char date[16];
  std::memset(date, 0xAB, sizeof date);
  EXPECT_EQ(VwGetInfo(date, 8), 1);
  // The text is 11 characters (month 3, day 2, year 4 and two blanks), so the terminator is byte
  // 11 and byte 12 must be untouched. The day is padded with a blank, which the pattern allows
  // for.
  EXPECT_EQ(date[11], '\0');
  EXPECT_EQ(static_cast<uint8_t>(date[12]), 0xAB);
  // std::regex: GoogleTest's own on Windows knows no alternatives or ranges.
  const std::regex dateForm("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] [0-9]{4}");
  EXPECT_TRUE(std::regex_match(std::string(date), dateForm)) << date;
  char time[16];
  std::memset(time, 0xAB, sizeof time);
  EXPECT_EQ(VwGetInfo(time, 9), 1);
  EXPECT_EQ(time[8], '\0');
  EXPECT_EQ(static_cast<uint8_t>(time[9]), 0xAB);
  const std::regex timeForm("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]");
  EXPECT_TRUE(std::regex_match(std::string(time), timeForm)) << time;
}

TEST(Information, UnknownItemsWriteNothing) {
  for (uint16_t item : {uint16_t{0}, uint16_t{14}, uint16_t{0xFFFF}}) {
    uint8_t buffer[16];
    std::memset(buffer, 0xAB, sizeof buffer);
    EXPECT_EQ(VwGetInfo(buffer, item), 0);
    for (uint8_t b : buffer) EXPECT_EQ(b, 0xAB);
  }
}

TEST(StateBlock, SetThenGetGivesTheSameBytes) {
  Instance instance;
  uint8_t block[VW_PROC_DATA_SIZE];
  // Multiplying by the odd number 7 makes all 216 bytes differ modulo 256 (3, 10, 17 and so on),
  // so a byte that is moved, swapped or skipped cannot go unnoticed.
  for (size_t i = 0; i < sizeof block; ++i) block[i] = static_cast<uint8_t>(i * 7 + 3);
  VwSetData(block, instance.proc);
  uint8_t copy[VW_PROC_DATA_SIZE + 8];
  std::memset(copy, 0xAB, sizeof copy);
  VwGetData(copy, instance.proc);
  EXPECT_EQ(std::memcmp(block, copy, sizeof block), 0);
  EXPECT_EQ(copy[VW_PROC_DATA_SIZE], 0xAB);  // exactly 216 bytes
}

TEST(StateBlock, SetDataLeavesTheRestOfTheInstance) {
  Instance instance;
  int user = 0;
  VwSetUser(&user, &instance, instance.proc);
  VwSetSoRtn(1, A(), instance.proc);
  LocalFile* reader = instance.proc->localFile;
  uint8_t block[VW_PROC_DATA_SIZE];
  std::memset(block, 0x77, sizeof block);
  VwSetData(block, instance.proc);
  EXPECT_EQ(instance.proc->user1, &user);
  EXPECT_EQ(instance.proc->user2, &instance);
  EXPECT_EQ(instance.At(1), A());
  EXPECT_EQ(instance.proc->localFile, reader);
}

TEST(Instance, NewInstanceIsZeroApartFromSelfAndTheDoNothingRoutines) {
  testheap::Reset();
  FilterProc* proc = VwAllocProc();
  ASSERT_NE(proc, nullptr);
  EXPECT_EQ(proc->self, proc);
  FilterProc zero;
  // Cleared with memset because the comparison below is bytewise and takes in any padding. A field
  // that is to start out non-zero has to be set here too, as self and the routines are.
  std::memset(&zero, 0, sizeof zero);
  zero.self = proc;
  ResetRoutines(&zero);
  EXPECT_EQ(std::memcmp(&zero, proc, sizeof zero), 0);
  EXPECT_EQ(testheap::Outstanding(), 1);
  VwFreeProc(proc);
  EXPECT_EQ(testheap::Outstanding(), 0);
}

TEST(Instance, AllocationFailureGivesNull) {
  testheap::Reset();
  testheap::FailAllocation(0);
  EXPECT_EQ(VwAllocProc(), nullptr);
  EXPECT_EQ(testheap::Outstanding(), 0);
}

TEST(Instance, FreeWithNullSelfReleasesNothing) {
  testheap::Reset();
  FilterProc* proc = VwAllocProc();
  proc->self = nullptr;
  VwFreeProc(proc);
  EXPECT_EQ(testheap::Outstanding(), 1);
  // VwFreeProc released nothing, so the test returns the block to the process heap itself.
  HeapFree(GetProcessHeap(), 0, proc);
}

TEST(Instance, DoNothingEntryPoints) {
  Instance instance;
  uint8_t before[sizeof(FilterProc)];
  std::memcpy(before, instance.proc, sizeof before);
  VwStreamClose();
  VwStreamReadRecord();
  VwDoSpecial();
  VwGetSectionDataFunc();
  VwSetSectionDataFunc();
  EXPECT_EQ(std::memcmp(before, instance.proc, sizeof before), 0);
}

// A routine registered as null is replaced by the do-nothing routine: that
// routine's calls are gone and nothing else changes, the read included.
TEST(Registration, RoutineRegisteredAsNullReceivesNothing) {
  // Tab stops, a font, spacing, a character, a blank, a bracketed mark, a
  // carrier return; the restore finds its recorded control past the end and
  // reports SoDataEnd.
  const auto doc = testhost::Hex(
      "2B D2 06 01 00 01 00 0B 2B D1 07 05 00 0B 00 90 00 2B D2 03 09 03 C1 40 41 0D C2");
  const auto run = [&doc](int nullNumber) {
    testhost::Session session(doc);
    if (nullNumber != 0) VwSetSoRtn(static_cast<int16_t>(nullNumber), nullptr, session.proc);
    session.Begin();
    // The document is 27 bytes long, so position 1000 is past its end. This is what brings the
    // DataEnd call into the list; without it the SO_DATAEND row would fail as not present.
    session.proc->data.tabCtlPos = 1000;
    EXPECT_EQ(session.ReadAll(), std::vector<int16_t>{-1}) << nullNumber;
    EXPECT_TRUE(session.recorder.userValuesIntact);
    return session.recorder.calls;
  };
  const testhost::Calls all = run(0);
  struct Case {
    int number;
    const char* call;  // the calls that must be missing
  };
  const Case cases[] = {
      {SO_CHAR, "Char("},          {SO_SPECIAL, "Special("},  {SO_FONTSIZE, "FontSize("},
      {SO_TABSTOP, "TabStop("},    {SO_TABSTOP_ALSO, "TabStop("}, {SO_BREAK, "Break("},
      {SO_SECTIONSTART, "SectionStart("}, {SO_DATAEND, "DataEnd("}, {SO_FONTID, "FontId("},
      {SO_SPACING, "Spacing("},    {SO_CHARSET, "CharSet("},  {SO_FORMAT, "Format("},
  };
  for (const Case& row : cases) {
    testhost::Calls expected;
    bool present = false;
    for (const std::string& call : all) {
      // A prefix test. The names include the bracket so that "Char(" does not also match
      // "CharSet(".
      if (call.rfind(row.call, 0) == 0)
        present = true;
      else
        expected.push_back(call);
    }
    ASSERT_TRUE(present) << row.call << " is not in the document";
    EXPECT_EQ(run(row.number), expected) << "null under " << row.number;
  }
  // Numbers the module never calls: registering null there changes nothing.
  for (int number : {6, 100, 123}) EXPECT_EQ(run(number), all) << number;
}

// Regression: VwFreeProc(NULL) and VwLocalDown(NULL, ...) crashed, and
// VwLocalUp(NULL, ...) made a reader whose first read crashed.  Null in any
// pointer argument an entry point would follow is refused: the entry point
// returns the failure it already has and changes nothing, neither the
// instance, nor the reader, nor the heap, nor the host's file.
TEST(NullArguments, EveryEntryPointRefusesThem) {
  // Never followed: where an entry point stores a pointer, it stores null.
  auto* const kStale = reinterpret_cast<LocalFile*>(0x5A5A);
  auto* const kStaleHost = reinterpret_cast<HostFile*>(0x5A5A);
  struct Case {
    const char* call;
    std::function<int(Instance&)> run;
    int result;  // what it returns; 0 for those returning nothing, or what they store
    bool refused = true;  // false: null is taken, as it always was
  };
  const Case cases[] = {
      {"VwGetRtns(NULL, 30)", [](Instance&) { VwGetRtns(nullptr, 30); return 0; }, 0},
      {"VwFreeProc(NULL)", [](Instance&) { VwFreeProc(nullptr); return 0; }, 0},
      {"VwSetUser(u1, u2, NULL)", [](Instance& i) { VwSetUser(&i, &i, nullptr); return 0; }, 0},
      {"VwSetSoRtn(1, r, NULL)", [](Instance&) { VwSetSoRtn(SO_CHAR, A(), nullptr); return 0; }, 0},
      {"VwGetData(NULL, proc)", [](Instance& i) { VwGetData(nullptr, i.proc); return 0; }, 0},
      {"VwGetData(dest, NULL)", [](Instance&) {
         uint8_t block[VW_PROC_DATA_SIZE];
         std::memset(block, 0xAB, sizeof block);
         VwGetData(block, nullptr);
         // Counts the bytes still holding the fill: all 216 if nothing was written, fewer after
         // even a partial copy.
         return static_cast<int>(std::count(block, block + sizeof block, 0xAB));
       }, VW_PROC_DATA_SIZE},
      {"VwSetData(NULL, proc)", [](Instance& i) { VwSetData(nullptr, i.proc); return 0; }, 0},
      {"VwSetData(src, NULL)", [](Instance&) {
         uint8_t block[VW_PROC_DATA_SIZE] = {};
         VwSetData(block, nullptr);
         return 0;
       }, 0},
      {"VwGetInfo(NULL, 1)", [](Instance&) { return static_cast<int>(VwGetInfo(nullptr, VW_INFO_STATE_SIZE)); },
       VW_INFO_UNKNOWN},
      {"VwLocalUp(NULL, &out, proc): out", [=](Instance& i) {
         LocalFile* out = kStale;
         VwLocalUp(nullptr, &out, i.proc);
         return out == nullptr ? 0 : 1;
       }, 0},
      {"VwLocalUp(file, NULL, proc)", [](Instance& i) { VwLocalUp(i.file.host(), nullptr, i.proc); return 0; }, 0},
      {"VwLocalUp(file, &out, NULL): out", [=](Instance& i) {
         LocalFile* out = kStale;
         VwLocalUp(i.file.host(), &out, nullptr);
         return out == nullptr ? 0 : 1;
       }, 0},
      {"VwLocalDown(NULL, &out)", [=](Instance&) {
         HostFile* out = kStaleHost;
         const int32_t released = VwLocalDown(nullptr, &out);
         // 99 is a result no row expects, so an out pointer left stale fails the row even if the
         // return value is right.
         return out == nullptr ? released : 99;
       }, 0},
      {"VwLocalDown(file, NULL)", [](Instance& i) { return static_cast<int>(VwLocalDown(i.local, nullptr)); }, 0},
      {"VwStreamTell(NULL, proc)", [](Instance& i) { return int{VwStreamTell(nullptr, i.proc)}; }, VW_STATUS_FAILED},
      {"VwStreamTell(file, NULL)", [](Instance& i) { return int{VwStreamTell(i.local, nullptr)}; }, VW_STATUS_FAILED},
      {"VwStreamSeek(NULL, proc)", [](Instance& i) { return int{VwStreamSeek(nullptr, i.proc)}; }, VW_STATUS_FAILED},
      {"VwStreamSeek(file, NULL)", [](Instance& i) { return int{VwStreamSeek(i.local, nullptr)}; }, VW_STATUS_FAILED},
      // Open and section only record the reader, and a section may start
      // before there is one.
      {"VwStreamOpen(NULL, 0, NULL, info, proc)", [](Instance& i) {
         FileInfo info{};
         return int{VwStreamOpen(nullptr, 0, nullptr, &info, i.proc)};
       }, VW_STATUS_OK, false},
      {"VwStreamOpen(file, 0, NULL, NULL, proc)",
       [](Instance& i) { return int{VwStreamOpen(i.local, 0, nullptr, nullptr, i.proc)}; }, VW_STATUS_FAILED},
      {"VwStreamOpen(file, 0, NULL, info, NULL)", [](Instance& i) {
         FileInfo info{};
         return int{VwStreamOpen(i.local, 0, nullptr, &info, nullptr)};
       }, VW_STATUS_FAILED},
      {"VwStreamSection(NULL, proc)", [](Instance& i) { return int{VwStreamSection(nullptr, i.proc)}; },
       VW_STATUS_OK, false},
      {"VwStreamSection(file, NULL)", [](Instance& i) { return int{VwStreamSection(i.local, nullptr)}; },
       VW_STATUS_FAILED},
      {"VwStreamRead(NULL, proc)", [](Instance& i) { return int{VwStreamRead(nullptr, i.proc)}; }, VW_STATUS_END},
      {"VwStreamRead(file, NULL)", [](Instance& i) { return int{VwStreamRead(i.local, nullptr)}; }, VW_STATUS_END},
  };
  for (const Case& c : cases) {
    testheap::Reset();
    Instance instance;
    // The document is not empty, so a read that went ahead despite the null would have something
    // to fetch and would show in the file's log.
    instance.file.data = testhost::Hex("2B D2 06 01 00 01 00 0B C1 0D C2");
    ASSERT_NE(instance.local, nullptr);
    uint8_t proc[sizeof(FilterProc)];
    uint8_t local[sizeof(LocalFile)];
    std::memcpy(proc, instance.proc, sizeof proc);
    std::memcpy(local, instance.local, sizeof local);
    // Taken after the instance and reader exist, so their blocks are included. A call that
    // allocates before refusing, or releases the reader, changes the count.
    const long blocks = testheap::Outstanding();
    EXPECT_EQ(c.run(instance), c.result) << c.call;
    // The rows that accept null record it in the instance, so the unchanged-bytes checks below do
    // not apply to them.
    if (!c.refused) continue;
    EXPECT_EQ(std::memcmp(proc, instance.proc, sizeof proc), 0) << c.call;
    EXPECT_EQ(std::memcmp(local, instance.local, sizeof local), 0) << c.call;
    EXPECT_EQ(testheap::Outstanding(), blocks) << c.call;
    EXPECT_TRUE(instance.file.log.empty()) << c.call;
  }
}
