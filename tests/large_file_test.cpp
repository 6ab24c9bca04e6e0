// Documents beyond 4 GiB: read straight through whole, while every position
// that leaves the module (the state block's 32 bits, the host's 32-bit
// seek) is one that fits, never one wrapped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "interface/filter_api.h"
#include "interface/host_libraries.h"
#include "tests/test_host.h"

using testhost::Calls;
using testhost::Hex;
using testhost::Recorder;
using testhost::Visible;

namespace {

constexpr uint64_t kGiB = uint64_t{1} << 30;
constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t k4GiB = 4 * kGiB;

// A HostFile of any size that holds no bytes.  Its filler is a control
// of no meaning every 256 bytes (2B 00 FE 00 and 252 zeros), which the
// read loop skips whole, so gigabytes read in seconds; a few 256-byte
// stretches of document (the bytes given, then zeros, which the read loop
// passes over) take the place of fillers.  A 64-bit host: query answers 0.
constexpr uint64_t kPeriod = 256;
struct GeneratedFile {
  HostFile base;  // must stay first: operations cast back from it
  uint64_t size;
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> stretches;  // at multiples of kPeriod
  uint64_t offset = 0;
  std::vector<uint64_t> seeks;  // the 32-bit seeks' offsets, in order
  bool positions32 = false;     // query says the host positions in 32 bits only
  uint64_t nudgeAt = 0;         // when set, the first read beyond it leaves the offset one byte on
  uint64_t delivered = 0;       // bytes handed over in all

  GeneratedFile(uint64_t bytes, std::vector<std::pair<uint64_t, std::vector<uint8_t>>> laid)
      : base{}, size(bytes), stretches(std::move(laid)) {
    base.read = [](HostFile* f, void* buffer, uint32_t wanted, uint32_t* delivered) -> int32_t {
      auto* self = reinterpret_cast<GeneratedFile*>(f);
      const uint64_t from = self->offset;
      const uint64_t n = std::min<uint64_t>(wanted, self->size - std::min(from, self->size));
      auto* out = static_cast<uint8_t*>(buffer);
      std::memset(out, 0, n);
      const auto put = [&](uint64_t at, uint8_t byte) {
        if (at >= from && at < from + n) out[at - from] = byte;
      };
      for (uint64_t period = from - from % kPeriod; period < from + n; period += kPeriod) {
        put(period, 0x2B);
        put(period + 2, 0xFE);  // LL: the control runs to the next period
      }
      for (const auto& [at, laid] : self->stretches)
        for (uint64_t i = 0; i < kPeriod; ++i) put(at + i, i < laid.size() ? laid[i] : 0);
      self->offset = from + n;
      if (self->nudgeAt != 0 && self->offset > self->nudgeAt) {
        self->offset += 1;
        self->nudgeAt = 0;
      }
      self->delivered += n;
      // A module sent to wrapped offsets would read for ever.
      if (self->delivered > 2 * self->size) return -1;
      *delivered = static_cast<uint32_t>(n);
      return 0;
    };
    base.seek = [](HostFile* f, uint16_t, uint32_t to) -> int32_t {
      auto* self = reinterpret_cast<GeneratedFile*>(f);
      self->seeks.push_back(to);
      self->offset = to;
      return 0;
    };
    base.tell = [](HostFile* f, uint32_t* at) -> int32_t {
      *at = static_cast<uint32_t>(reinterpret_cast<GeneratedFile*>(f)->offset);
      return 0;
    };
    base.query = [](HostFile* f, uint32_t, uint32_t) -> int32_t {
      return reinterpret_cast<GeneratedFile*>(f)->positions32 ? 1 : 0;
    };
    base.seek64 = [](HostFile* f, uint16_t, uint64_t to) -> int32_t {
      reinterpret_cast<GeneratedFile*>(f)->offset = to;
      return 0;
    };
    base.tell64 = [](HostFile* f, uint64_t* at) -> int32_t {
      *at = reinterpret_cast<GeneratedFile*>(f)->offset;
      return 0;
    };
  }
};

// 5 GiB: a tab-stop list at the start, a line below 4 GiB, lines and a
// second list beyond it, text at the very end.
constexpr uint64_t kLastLineBelow = k4GiB - kPeriod;    // "C2 15"
constexpr uint64_t kResumeBelow = kLastLineBelow + 2;   // just after it
GeneratedFile FiveGiB() {
  return GeneratedFile(5 * kGiB, {{0, Hex("2B D2 06 01 00 03 00 0B")},  // a right stop at column 10
                                  {0x100, Hex("C1 15")},
                                  {kLastLineBelow, Hex("C2 15")},
                                  {k4GiB + kMiB, Hex("C3 15")},
                                  {k4GiB + 2 * kMiB, Hex("2B D2 06 01 00 04 00 15")},  // centre, column 20
                                  {k4GiB + 3 * kMiB, Hex("C4 15")},
                                  {5 * kGiB - kPeriod, Hex("C5 C6")}});
}

// One instance and reader over a file, with 1 MiB host reads.
struct Instance {
  explicit Instance(HostFile* file) {
    proc = VwAllocProc();
    VwSetUser(&recorder, recorder.user2Token(), proc);
    const uint32_t kilobytes = 1024;
    UTSetThreadOption(UT_OPTION_BUFFER_KB, &kilobytes, sizeof kilobytes);
    VwLocalUp(file, &local, proc);
    UTClearThreadOption(UT_OPTION_BUFFER_KB);
    recorder.RegisterAll(proc);
  }
  ~Instance() {
    HostFile* back = nullptr;
    VwLocalDown(local, &back);
    VwFreeProc(proc);
  }
  Recorder recorder;
  FilterProc* proc = nullptr;
  LocalFile* local = nullptr;
};

uint32_t SavedPosition(const uint8_t* block) {
  uint32_t position;
  std::memcpy(&position, block, sizeof position);  // streamPos opens the block
  return position;
}

// The calls of a read that ends because it cannot be positioned: the data
// ends while the tab stops are restored, at once.
const Calls kEndedUnpositioned = {"DataEnd(1)", "Format(13,0,0,0)", "Format(12,1,0,0)", "FontId(0)",
                                  "FontSize(24)", "Spacing(3,240,0,0)", "Break(2,0)"};

}  // namespace

// One read takes the whole document however large, and a block saved after
// it never sends a later read to a wrapped offset.
TEST(LargeFile, ReadsStraightThroughFiveGiBAndKeepsNoWrappedPosition) {
  GeneratedFile file = FiveGiB();
  Instance straight(&file.base);
  FileInfo info{};
  VwStreamOpen(straight.local, 0, nullptr, &info, straight.proc);
  ASSERT_EQ(VwStreamRead(straight.local, straight.proc), VW_STATUS_END);
  EXPECT_EQ(Visible(straight.recorder.calls),
            (Calls{"Char(0xC1)", "Break(1,0)", "Char(0xC2)", "Break(1,0)", "Char(0xC3)", "Break(1,0)",
                   "Char(0xC4)", "Break(1,0)", "Char(0xC5)", "Char(0xC6)", "Break(2,0)"}));
  const Calls& calls = straight.recorder.calls;
  EXPECT_NE(std::find(calls.begin(), calls.end(), "TabStop(2,0,32,2880)"), calls.end());  // the list beyond 4 GiB
  EXPECT_EQ(file.offset, 5 * kGiB);
  EXPECT_EQ(file.seeks, (std::vector<uint64_t>{0}));  // the opening restore alone

  // The end lies beyond 4 GiB: nothing is recorded, the block keeps 0.
  uint8_t block[VW_PROC_DATA_SIZE];
  EXPECT_EQ(VwStreamTell(straight.local, straight.proc), VW_STATUS_FAILED);
  VwGetData(block, straight.proc);
  EXPECT_EQ(SavedPosition(block), 0u);

  // Its latest tab-stop list stands beyond 4 GiB too: a read from that
  // block cannot restore it, and ends without seeking anywhere.
  GeneratedFile again = FiveGiB();
  Instance later(&again.base);
  VwSetData(block, later.proc);
  ASSERT_EQ(VwStreamSeek(later.local, later.proc), VW_STATUS_OK);
  later.recorder.calls.clear();
  again.seeks.clear();
  EXPECT_EQ(VwStreamRead(later.local, later.proc), VW_STATUS_END);
  EXPECT_EQ(later.recorder.calls, kEndedUnpositioned);
  EXPECT_TRUE(again.seeks.empty());
}

// Regression: a host stopping at every line end once read past 4 GiB from
// the offset modulo 2^32 again, and so for ever.  Now the first read that
// would begin beyond 4 GiB ends the document, and VwStreamTell beyond it
// fails and leaves the block's position as it was.
TEST(LargeFile, StoppingAtEveryLineEndEndsAtTheFirstReadBeyond4GiB) {
  GeneratedFile file = FiveGiB();
  Instance host(&file.base);
  host.recorder.breakAnswer = [](int) { return uint16_t{SO_BREAK_STOP}; };
  FileInfo info{};
  VwStreamOpen(host.local, 0, nullptr, &info, host.proc);
  std::vector<int16_t> reads, tells;
  std::vector<uint32_t> positions;
  Calls lastRead;
  for (int i = 0; i < 20; ++i) {  // far more reads than the document has lines
    host.recorder.calls.clear();
    reads.push_back(VwStreamRead(host.local, host.proc));
    lastRead = host.recorder.calls;
    if (reads.back() == VW_STATUS_END) break;
    tells.push_back(VwStreamTell(host.local, host.proc));
    uint8_t block[VW_PROC_DATA_SIZE];
    VwGetData(block, host.proc);
    positions.push_back(SavedPosition(block));
  }
  EXPECT_EQ(reads, (std::vector<int16_t>{VW_STATUS_OK, VW_STATUS_OK, VW_STATUS_OK, VW_STATUS_END}));
  EXPECT_EQ(tells, (std::vector<int16_t>{VW_STATUS_OK, VW_STATUS_OK, VW_STATUS_FAILED}));
  EXPECT_EQ(positions, (std::vector<uint32_t>{0x102, static_cast<uint32_t>(kResumeBelow),
                                              static_cast<uint32_t>(kResumeBelow)}));
  EXPECT_EQ(lastRead, kEndedUnpositioned);
  // A restore seeks only where its list or its resume point is not in the
  // buffer: to the list at 0, and back below 4 GiB.
  EXPECT_EQ(file.seeks, (std::vector<uint64_t>{0, 0, kResumeBelow}));

  // The last point that fit resumes in a fresh instance and reads on,
  // across 4 GiB, to the end.
  uint8_t block[VW_PROC_DATA_SIZE];
  VwGetData(block, host.proc);
  GeneratedFile again = FiveGiB();
  Instance later(&again.base);
  VwSetData(block, later.proc);
  ASSERT_EQ(VwStreamSeek(later.local, later.proc), VW_STATUS_OK);
  EXPECT_EQ(VwStreamRead(later.local, later.proc), VW_STATUS_END);
  EXPECT_EQ(Visible(later.recorder.calls), (Calls{"Char(0xC3)", "Break(1,0)", "Char(0xC4)", "Break(1,0)",
                                                  "Char(0xC5)", "Char(0xC6)", "Break(2,0)"}));
}

// A host that positions in 32 bits only reads a document beyond 4 GiB
// straight through, since the module need not send it anywhere; one that
// moved its offset meanwhile cannot be sent back there, and the document
// ends rather than wrap to the offset modulo 2^32.
TEST(LargeFile, AHostOf32BitPositionsIsNeverSentToAWrappedOffset) {
  const Calls whole = {"Char(0xC1)", "Break(1,0)", "Char(0xC2)", "Break(1,0)", "Char(0xC3)", "Break(1,0)",
                       "Char(0xC4)", "Break(1,0)", "Char(0xC5)", "Char(0xC6)", "Break(2,0)"};
  const struct {
    const char* what;
    uint64_t nudgeAt;
    Calls calls;
  } cases[] = {
      {"left where it was", 0, whole},
      {"moved beyond 4 GiB", k4GiB + 2 * kMiB, {"Char(0xC1)", "Break(1,0)", "Char(0xC2)", "Break(1,0)", "Char(0xC3)",
                                                "Break(1,0)", "Break(2,0)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GeneratedFile file = FiveGiB();
    file.positions32 = true;
    file.nudgeAt = c.nudgeAt;
    Instance host(&file.base);
    FileInfo info{};
    VwStreamOpen(host.local, 0, nullptr, &info, host.proc);
    ASSERT_EQ(VwStreamRead(host.local, host.proc), VW_STATUS_END);
    EXPECT_EQ(Visible(host.recorder.calls), c.calls);
    EXPECT_EQ(file.seeks, (std::vector<uint64_t>{0}));  // the opening restore alone
    EXPECT_LE(file.delivered, file.size);
  }
}
