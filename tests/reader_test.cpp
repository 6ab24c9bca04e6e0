// The buffered reader: refills, positions, seeks, read16, skip, the buffer
// size option, and the entry points that build it and record positions.
#include <gtest/gtest.h>

#include <numeric>

#include "input/local_file.h"
#include "finalform/filter_proc.h"
#include "platform/host_util/host_util.h"
#include "tests/test_heap.h"
#include "tests/test_host.h"

using namespace dcafft;
using testhost::Hex;
using testhost::MemoryFile;

namespace {

std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  return bytes;
}

// A reader over a memory file, with option 111 as given (or unset).
struct Reader {
  explicit Reader(std::vector<uint8_t> bytes, int kilobytes = -1) : file(std::move(bytes)) {
    if (kilobytes >= 0) {
      const auto value = static_cast<uint32_t>(kilobytes);
      UTSetGlobalOption(UT_OPTION_BUFFER_KB, &value, sizeof value);
    } else {
      UTClearGlobalOption(UT_OPTION_BUFFER_KB);
    }
    proc = VwAllocProc();
    VwLocalUp(file.host(), &local, proc);
    UTClearGlobalOption(UT_OPTION_BUFFER_KB);
  }
  ~Reader() {
    HostFile* back = nullptr;
    if (local != nullptr) VwLocalDown(local, &back);
    VwFreeProc(proc);
  }
  MemoryFile file;
  FilterProc* proc = nullptr;
  LocalFile* local = nullptr;
};

std::vector<std::string> Reads(const MemoryFile& f) {
  std::vector<std::string> reads;
  for (const auto& entry : f.log)
    if (entry.rfind("read", 0) == 0) reads.push_back(entry);
  return reads;
}

}  // namespace

TEST(Reader, RefillsInBuffersOfTheOptionSize) {
  Reader reader(Counting(4096 * 2 + 2048), 4);
  for (int i = 0; i < 4096 * 2 + 2048; ++i) ASSERT_EQ(GetByte(reader.local), i & 0xFF) << i;
  EXPECT_EQ(GetByte(reader.local), kEndOfData);
  EXPECT_EQ(Reads(reader.file), (std::vector<std::string>{"read(4096)=4096", "read(4096)=4096",
                                                     "read(4096)=2048", "read(4096)=0"}));
}

TEST(Reader, BufferSizeOption) {
  struct Case {
    int kilobytes;  // -1: unset
    uint32_t bytes;
  };
  const Case cases[] = {
      {-1, 2048}, {1, 1024}, {4, 4096}, {0, 2048},      // 0 would read every document as empty
      {2097151, 2097151u * 1024}, {2097152, 2048},      // past what `remaining` can count
      {4194304, 2048},                                  // past 32 bits
  };
  for (const Case& row : cases) {
    // Only the size asked of the heap matters: fail that allocation so that
    // no large block is really taken.
    testheap::Reset();
    const auto value = static_cast<uint32_t>(row.kilobytes);
    if (row.kilobytes >= 0)
      UTSetGlobalOption(UT_OPTION_BUFFER_KB, &value, sizeof value);
    else
      UTClearGlobalOption(UT_OPTION_BUFFER_KB);
    MemoryFile file;
    FilterProc* proc = VwAllocProc();
    testheap::FailAllocation(1);  // the buffer: the reader comes first
    LocalFile* local = reinterpret_cast<LocalFile*>(&file);
    VwLocalUp(file.host(), &local, proc);
    EXPECT_EQ(local, nullptr);
    const auto sizes = testheap::Sizes();
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes[2], row.bytes) << row.kilobytes;
    VwFreeProc(proc);
    EXPECT_EQ(testheap::Outstanding(), 0);
  }
  UTClearGlobalOption(UT_OPTION_BUFFER_KB);
  testheap::Reset();
}

TEST(Reader, EmptyFileEndsAtOnceAndPositionIsOne) {
  Reader reader({});
  EXPECT_EQ(GetByte(reader.local), kEndOfData);
  EXPECT_EQ(Position(reader.local), 1u);
}

TEST(Reader, PositionStaysOnePastTheEnd) {
  Reader reader(Hex("C1 C2 C3"));
  for (int i = 0; i < 3; ++i) GetByte(reader.local);
  EXPECT_EQ(Position(reader.local), 3u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(GetByte(reader.local), kEndOfData);
    EXPECT_EQ(Position(reader.local), 4u);
  }
  // Every get-byte past the end asks the host again.
  EXPECT_EQ(Reads(reader.file).size(), 5u);
}

TEST(Reader, RefillAtTheExpectedOffsetDoesNotSeek) {
  Reader reader(Hex("01 02"));
  GetByte(reader.local);
  EXPECT_EQ(reader.file.log, (std::vector<std::string>{"query(24,0)", "tell=0", "read(2048)=2"}));
}

TEST(Reader, RefillRepositionsAHostThatMoved) {
  Reader reader(Counting(3000));
  GetByte(reader.local);
  reader.file.offset = 7;  // the host moved its file between our calls
  for (int i = 1; i < 2048; ++i) GetByte(reader.local);
  reader.file.log.clear();
  EXPECT_EQ(GetByte(reader.local), 2048 & 0xFF);
  EXPECT_EQ(reader.file.log,
            (std::vector<std::string>{"query(24,0)", "tell=7", "seek(0,2048)", "read(2048)=952"}));
}

TEST(Reader, SixtyFourBitHostRefillsThroughTell64ButSeeksIn32Bits) {
  Reader reader(Counting(3000));
  reader.file.queryAnswer = 0;
  GetByte(reader.local);
  reader.file.offset = 5;
  for (int i = 1; i < 2048; ++i) GetByte(reader.local);
  GetByte(reader.local);
  EXPECT_EQ(Seek(reader.local, 10), 0);
  GetByte(reader.local);
  EXPECT_EQ(reader.file.log, (std::vector<std::string>{
                            "query(24,0)", "tell64=0", "read(2048)=2048",           //
                            "query(24,0)", "tell64=5", "seek64(0,2048)", "read(2048)=952",  //
                            "seek(0,10)", "query(24,0)", "tell64=10", "read(2048)=2048"}));
}

TEST(Reader, FailedReadIsTheEndEvenWithBytesDelivered) {
  Reader reader(Hex("C1 C2"));
  reader.file.failReadAt = 0;
  EXPECT_EQ(GetByte(reader.local), kEndOfData);
  // The next read succeeds, from where the reader expects the data to be.
  EXPECT_EQ(GetByte(reader.local), 0xC1);
}

// A host that claims more bytes than it was asked for cannot make the reader
// deliver from past its buffer.
TEST(Reader, ClaimsBeyondTheBufferAreCut) {
  Reader reader(Hex("C1 C2 C3"));
  reader.file.claimExtra = 100000;
  EXPECT_EQ(GetByte(reader.local), 0xC1);
  EXPECT_EQ(reader.local->count, 2048u);
  Skip(reader.local, 2047);
  EXPECT_EQ(Position(reader.local), 2048u);
  reader.file.claimExtra = 0;
  EXPECT_EQ(GetByte(reader.local), kEndOfData);
}

// A host that reports success without storing a count has delivered nothing.
TEST(Reader, ReadWithoutACountIsTheEnd) {
  Reader reader(Hex("C1 C2 C3"));
  for (int i = 0; i < 3; ++i) GetByte(reader.local);
  reader.file.storeNoCount = true;  // the last count was 3: it must not be taken again
  EXPECT_EQ(GetByte(reader.local), kEndOfData);
  EXPECT_EQ(Position(reader.local), 4u);
}

TEST(Reader, SeekInsideTheBufferCallsNoHost) {
  Reader reader(Counting(100));
  for (int i = 0; i < 50; ++i) GetByte(reader.local);
  reader.file.log.clear();
  EXPECT_EQ(Seek(reader.local, 10), 0);
  EXPECT_EQ(Position(reader.local), 10u);
  EXPECT_EQ(GetByte(reader.local), 10);
  EXPECT_EQ(Seek(reader.local, 99), 0);
  EXPECT_EQ(GetByte(reader.local), 99);
  EXPECT_TRUE(reader.file.log.empty());
}

TEST(Reader, SeekJustPastTheBufferCallsTheHost) {
  Reader reader(Counting(100));
  GetByte(reader.local);
  reader.file.log.clear();
  EXPECT_EQ(Seek(reader.local, 100), 0);
  EXPECT_EQ(reader.file.log, std::vector<std::string>{"seek(0,100)"});
  EXPECT_EQ(Position(reader.local), 100u);
  EXPECT_EQ(GetByte(reader.local), kEndOfData);
}

TEST(Reader, FailedSeekReportsAndRetriesAtTheNextRefill) {
  Reader reader(Counting(100));
  reader.file.failSeek = true;
  EXPECT_EQ(Seek(reader.local, 40), -1);
  EXPECT_EQ(Position(reader.local), 40u);
  reader.file.failSeek = false;
  EXPECT_EQ(GetByte(reader.local), 40);
}

TEST(Reader, Read16) {
  struct Case {
    const char* hex;
    uint16_t value;
  };
  const Case cases[] = {
      {"12 34", 0x1234},
      {"00 07", 7},
      {"FF FE", 0xFFFE},                            // -2 taken as signed
      {"12", static_cast<uint16_t>(0x12 * 256 - 1)},  // end of the data in the low place
      {"", static_cast<uint16_t>(-257)},             // both missing
  };
  for (const Case& row : cases) {
    Reader reader(Hex(row.hex));
    EXPECT_EQ(Read16(reader.local), row.value) << row.hex;
  }
  // The end in the high place, then a byte: possible only with a host that
  // fails once and then delivers.
  Reader reader(Hex("34"));
  reader.file.failReadAt = 0;
  EXPECT_EQ(Read16(reader.local), static_cast<uint16_t>(-256 + 0x34));
}

TEST(Reader, SkipMovesThroughTheBufferAndRefillsLikeGetByte) {
  Reader reader(Counting(5000));
  Skip(reader.local, 0);
  EXPECT_TRUE(reader.file.log.empty());
  Skip(reader.local, 4100);
  EXPECT_EQ(Position(reader.local), 4100u);
  EXPECT_EQ(GetByte(reader.local), 4100 & 0xFF);
  EXPECT_EQ(Reads(reader.file), (std::vector<std::string>{"read(2048)=2048", "read(2048)=2048",
                                                     "read(2048)=904"}));
}

TEST(Reader, SkipOfMinusOneConsumes65535Bytes) {
  Reader reader(Counting(70000));
  Skip(reader.local, static_cast<uint16_t>(-1));
  EXPECT_EQ(Position(reader.local), 65535u);
  EXPECT_EQ(GetByte(reader.local), 65535 & 0xFF);
}

// Regression: skip kept asking the host once per byte past the end (up to
// 65535 reads for one control).
TEST(Reader, SkipPastTheEndStopsAtTheEnd) {
  Reader reader(Hex("01 02 03"));
  Skip(reader.local, 60000);
  EXPECT_EQ(Position(reader.local), 4u);
  EXPECT_EQ(Reads(reader.file), (std::vector<std::string>{"read(2048)=3", "read(2048)=0"}));
}

TEST(Reader, TellAndSeekThroughTheStateBlock) {
  Reader reader(Counting(5000));
  for (int i = 0; i < 3000; ++i) GetByte(reader.local);
  EXPECT_EQ(VwStreamTell(reader.local, reader.proc), 0);
  EXPECT_EQ(reader.proc->data.streamPos, 3000u);
  for (int i = 0; i < 1500; ++i) GetByte(reader.local);
  EXPECT_EQ(VwStreamSeek(reader.local, reader.proc), 0);
  EXPECT_EQ(GetByte(reader.local), 3000 & 0xFF);

  reader.file.failSeek = true;
  reader.proc->data.streamPos = 10;
  EXPECT_EQ(VwStreamSeek(reader.local, reader.proc), -1);
  EXPECT_EQ(Position(reader.local), 10u);
}

TEST(Reader, LocalUpAndDownOwnTheirBlocks) {
  testheap::Reset();
  {
    MemoryFile file;
    FilterProc* proc = VwAllocProc();
    LocalFile* local = nullptr;
    VwLocalUp(file.host(), &local, proc);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->self, local);
    EXPECT_EQ(local->hostFile, file.host());
    EXPECT_EQ(Position(local), 0u);
    EXPECT_EQ(testheap::Outstanding(), 3);
    HostFile* back = nullptr;
    EXPECT_NE(VwLocalDown(local, &back), 0);
    EXPECT_EQ(back, file.host());
    EXPECT_TRUE(file.log.empty());  // the host file is not touched
    VwFreeProc(proc);
  }
  EXPECT_EQ(testheap::Outstanding(), 0);
}

TEST(Reader, AllocationFailuresLeaveNothingAndResetRoutines) {
  for (int failing : {0, 1}) {  // the reader, then its buffer
    testheap::Reset();
    MemoryFile file;
    FilterProc* proc = VwAllocProc();
    proc->routines[0] = reinterpret_cast<SoRoutine>(&Reads);
    testheap::FailAllocation(failing);
    LocalFile* local = reinterpret_cast<LocalFile*>(&file);
    VwLocalUp(file.host(), &local, proc);
    EXPECT_EQ(local, nullptr);
    for (SoRoutine entry : proc->routines) EXPECT_EQ(entry, &SoNoOp);
    VwFreeProc(proc);
    EXPECT_EQ(testheap::Outstanding(), 0) << failing;
  }
}

TEST(Reader, LocalDownPassesOnARefusedRelease) {
  testheap::Reset();
  MemoryFile file;
  FilterProc* proc = VwAllocProc();
  LocalFile* local = nullptr;
  VwLocalUp(file.host(), &local, proc);
  testheap::RefuseRelease(1);  // the buffer goes first, then the reader
  HostFile* back = nullptr;
  EXPECT_EQ(VwLocalDown(local, &back), 0);
  EXPECT_EQ(back, file.host());
  HeapFree(GetProcessHeap(), 0, local);  // the refused block is still ours
  VwFreeProc(proc);
  EXPECT_EQ(testheap::Outstanding(), 0);
}
