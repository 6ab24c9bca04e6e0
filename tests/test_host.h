// A host for tests: an in-memory HostFile that records every operation and
// can misbehave on request, and a recorder registered under every routine
// number (and, on request, under the opt-in numbers) that writes each call
// down as text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "interface/filter_api.h"

namespace testhost {

// "2B D2 09 01" or "2bd20901" -> bytes; blanks and commas are ignored.
std::vector<uint8_t> Hex(std::string_view hex);

// The one in-memory HostFile of the tests and the module fuzzer.
struct MemoryFile {
  HostFile base;  // must stay first: operations cast back from it
  std::vector<uint8_t> data;
  uint64_t offset = 0;
  int32_t queryAnswer = 1;         // 0 selects seek64/tell64
  uint32_t maxRead = 0;            // caps every read (short reads); 0: no cap
  int failReadAt = -1;             // this read (counting from 0) fails
  bool failReadsFrom = false;      // with failReadAt: that read and every later one
  bool failSeek = false;           // the 32-bit seek fails
  uint32_t claimExtra = 0;         // reads claim this many bytes more than they delivered
  bool storeNoCount = false;       // reads succeed without storing a count
  bool logging = true;             // off where only the counts matter (the fuzzer)
  int reads = 0;
  long operations = 0;             // every call of every slot
  std::vector<std::string> log;    // "read(2048)=5", "seek(0,7)", "tell=7", ...
  // Called with each operation's entry as it is made, logging or not: puts
  // the file's operations into a call sequence (Session::RecordFileOperations)
  // or a digest of one (the fuzzer).
  std::function<void(const std::string&)> onOperation;
  // Called with each operation as numbers, the entry's text never made:
  // what the fuzzer digests, where making the text would cost more than
  // the read.  kind: 'r' read (wanted, delivered), 's' seek (origin,
  // offset), 't' tell (offset), 'q' query (what, argument), 'S' seek64,
  // 'T' tell64; failed as the entry's " fail".
  std::function<void(char kind, uint64_t a, uint64_t b, bool failed)> onOperationValues;

  explicit MemoryFile(std::vector<uint8_t> bytes = {});
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  HostFile* host() { return &base; }
};

// One routine call as text: "Char(0xC1)", "Format(8,11,1,0)",
// "TabStop(4,46,32,1440)", "Break(1,0)".
using Calls = std::vector<std::string>;

// The opt-in routines, as bits.
enum OptIn : unsigned {
  kOptText = 1,       // SO_TEXT: "Text(C1 40 C2)"
  kOptLineEnd = 2,    // SO_LINE_END: "LineEnd(0x0D)"
  kOptCodePage = 4,   // SO_CODE_PAGE: "CodePage(300,273)"
  kOptBackspace = 8,  // SO_BACKSPACE: "Backspace(0x16,2)"
  kOptAll = 15,
};

class Recorder {
 public:
  Recorder();
  // Registers under every number from 1 to 123 (the module ignores 119,
  // 120); numbers the module never calls record "Unexpected(N)".
  void RegisterAll(FilterProc* proc);
  // Registers the chosen opt-in routines; the others are left as they are.
  void RegisterOptIn(FilterProc* proc, unsigned which = kOptAll);
  // The answer SoBreak gives to kind 1 breaks; called with the break's index.
  std::function<uint16_t(int)> breakAnswer = [](int) { return uint16_t{0}; };

  Calls calls;
  int carrierReturns = 0;
  bool userValuesIntact = true;  // every call brought back both user values

  void* user2Token() { return &token_; }
  void Add(void* user1, void* user2, std::string call);

 private:
  char token_ = 0;
};

// The whole host protocol over a document held in memory.
struct Session {
  explicit Session(std::vector<uint8_t> bytes);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // From now on the file's operations go into recorder.calls too, as
  // "File read(2048)=5", "File seek(0,7)", ...
  void RecordFileOperations();
  // Open and section start, recorded.
  void Begin();
  // One VwStreamRead; "Read", then its calls, go to recorder.calls.
  int16_t Read();
  // Reads until -1; returns the statuses of every read.
  std::vector<int16_t> ReadAll(int maxReads = 100000);

  MemoryFile file;
  Recorder recorder;
  FilterProc* proc = nullptr;
  LocalFile* local = nullptr;
  FileInfo info{};
};

// Session::Read writes "Read" before each read's calls.  This drops those
// markers and the announcements each read begins with (up to its Spacing).
Calls StripAnnouncements(const Calls& calls);

// The calls of a whole straight read of bytes, without the open, section and
// start-of-read calls; every host read delivers at most maxRead bytes (0: no
// cap).
Calls Body(const std::vector<uint8_t>& bytes, uint32_t maxRead = 0);

// Reads bytes stopping at every carrier return, each time saving the
// position and the state block, and resuming in a new instance over a new
// reader.  All calls, with "Read" markers.
Calls ResumedCalls(const std::vector<uint8_t>& bytes);

// Only the characters, special marks and breaks: what must not change
// however a document is read in chunks.
Calls Visible(const Calls& calls);

// What a host that registers none of the opt-in routines would have seen:
// each Text run as its Char calls, the LineEnd, CodePage and Backspace
// calls dropped.
Calls Fold(const Calls& calls);

// Adjacent Text runs joined into one: runs may be split anywhere, so this is
// the form that tables compare.
Calls JoinText(const Calls& calls);

}  // namespace testhost
