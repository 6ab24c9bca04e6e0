/*
 * Lets the tests play the host: MemoryFile serves a byte vector as a HostFile, Recorder turns
 * callbacks into lines of text, and Session ties both to a proc and its reader. A test calls
 * Begin, then Read until it returns -1, and compares recorder.calls with the lines it expects.
 * File operations can be put in the same list. The free functions at the end run whole documents
 * or bring recordings into a form that can be compared.
 */
#include "tests/test_host.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace testhost {

// Pairs digits across separators, so "C 1" is the byte C1 too; a digit left without a partner
// throws. high holds the first digit of a pair, or -1 between pairs: 2 then B gives 2 * 16 + 11 =
// 43.
std::vector<uint8_t> Hex(std::string_view hex) {
  std::vector<uint8_t> bytes;
  int high = -1;
  for (char c : hex) {
    if (c == ' ' || c == ',' || c == '\n') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) throw std::invalid_argument("bad hex");
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd hex");
  return bytes;
}

namespace {

// The cast needs base to stay the first member of MemoryFile. The operation is counted before it
// runs, so failed ones count too.
MemoryFile* Of(HostFile* file) {
  MemoryFile* self = reinterpret_cast<MemoryFile*>(file);
  ++self->operations;
  return self;
}

// The entry is made only when someone takes it: the fuzzer reads with the
// log off, and takes the operation as numbers.
template <typename Entry>
void Log(MemoryFile* self, char kind, uint64_t a, uint64_t b, bool failed, const Entry& entry) {
  // Called whether or not the text log is on.
  if (self->onOperationValues) self->onOperationValues(kind, a, b, failed);
  if (!self->logging && !self->onOperation) return;
  std::string text = entry();
  // Must come before the move below, which takes the contents of text.
  if (self->onOperation) self->onOperation(text);
  if (self->logging) self->log.push_back(std::move(text));
}

int32_t Read(HostFile* file, void* buffer, uint32_t wanted, uint32_t* delivered) {
  MemoryFile* self = Of(file);
  const int index = self->reads++;
  // Reads are numbered from 0: failReadAt 2 fails the third, and with failReadsFrom those after it
  // as well. A failing read still copies its bytes and moves the offset; the status is what tells
  // the caller.
  const bool fail = self->failReadAt >= 0 &&
                    (index == self->failReadAt || (self->failReadsFrom && index > self->failReadAt));
  uint64_t count = 0;
  // A seek may have left the offset past the end, where the unsigned subtraction would wrap to a
  // huge count.
  if (self->offset < self->data.size())
    count = std::min<uint64_t>(wanted, self->data.size() - self->offset);
  if (self->maxRead != 0) count = std::min<uint64_t>(count, self->maxRead);
  // An empty vector may give a null pointer, which memcpy must not get even for 0 bytes.
  if (count > 0) std::memcpy(buffer, self->data.data() + self->offset, count);
  self->offset += count;
  // claimExtra makes the reported count larger than what was copied; storeNoCount leaves the
  // caller's variable as it was.
  if (!self->storeNoCount) *delivered = static_cast<uint32_t>(count) + self->claimExtra;
  Log(self, 'r', wanted, count, fail, [&] {
    return "read(" + std::to_string(wanted) + ")=" + std::to_string(count) + (fail ? " fail" : "");
  });
  return fail ? -1 : 0;
}

// origin is only logged: the offset is taken from the start of the data. Offsets past the end are
// accepted, and the next read then delivers 0 bytes. A planned failure leaves the position
// unchanged.
int32_t Seek(HostFile* file, uint16_t origin, uint32_t offset) {
  MemoryFile* self = Of(file);
  Log(self, 's', origin, offset, self->failSeek, [&] {
    return "seek(" + std::to_string(origin) + "," + std::to_string(offset) + ")" +
           (self->failSeek ? " fail" : "");
  });
  if (self->failSeek) return -1;
  self->offset = offset;
  return 0;
}

int32_t Tell(HostFile* file, uint32_t* offset) {
  MemoryFile* self = Of(file);
  *offset = static_cast<uint32_t>(self->offset);
  Log(self, 't', *offset, 0, false, [&] { return "tell=" + std::to_string(*offset); });
  return 0;
}

int32_t Query(HostFile* file, uint32_t what, uint32_t argument) {
  MemoryFile* self = Of(file);
  Log(self, 'q', what, argument, false,
      [&] { return "query(" + std::to_string(what) + "," + std::to_string(argument) + ")"; });
  return self->queryAnswer;
}

// failSeek plays no part here; it acts on Seek alone.
int32_t Seek64(HostFile* file, uint16_t origin, uint64_t offset) {
  MemoryFile* self = Of(file);
  Log(self, 'S', origin, offset, false,
      [&] { return "seek64(" + std::to_string(origin) + "," + std::to_string(offset) + ")"; });
  self->offset = offset;
  return 0;
}

int32_t Tell64(HostFile* file, uint64_t* offset) {
  MemoryFile* self = Of(file);
  *offset = self->offset;
  Log(self, 'T', *offset, 0, false, [&] { return "tell64=" + std::to_string(*offset); });
  return 0;
}

// With hex, the name "Char" and the value 193 give "Char(0xC1)"; without it, "Char(193)". The
// arguments are long long so that signed and unsigned values of up to 32 bits both keep their
// value.
std::string Join(const char* name, std::initializer_list<long long> args, bool hex = false) {
  std::string text = name;
  text += '(';
  bool first = true;
  for (long long a : args) {
    if (!first) text += ',';
    first = false;
    if (hex) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "0x%02llX", a);
      text += buffer;
    } else {
      text += std::to_string(a);
    }
  }
  return text + ')';
}

Recorder* Me(void* user1) { return static_cast<Recorder*>(user1); }

void OnChar(uint16_t code, void* u1, void* u2) { Me(u1)->Add(u1, u2, Join("Char", {code}, true)); }
void OnSpecial(uint16_t code, void* u1, void* u2) { Me(u1)->Add(u1, u2, Join("Special", {code})); }
void OnFontSize(uint16_t size, void* u1, void* u2) { Me(u1)->Add(u1, u2, Join("FontSize", {size})); }
void OnTabStop(const TabStopDef* d, void* u1, void* u2) {
  Me(u1)->Add(u1, u2, Join("TabStop", {d->kind, d->alignChar, d->leader, d->stopPosition}));
}
uint16_t OnBreak(uint16_t kind, int32_t zero, void* u1, void* u2) {
  Recorder* r = Me(u1);
  r->Add(u1, u2, Join("Break", {kind, zero}));
  // Only a carrier return asks the test, passing its number counted from 0, so a test can stop at
  // a chosen one. Other kinds get 0.
  if (kind != SO_BREAK_CARRIER_RETURN) return 0;
  return r->breakAnswer(r->carrierReturns++);
}
void OnSectionStart(int32_t a, int32_t b, int32_t c, void* u1, void* u2) {
  Me(u1)->Add(u1, u2, Join("SectionStart", {a, b, c}));
}
void OnDataEnd(uint16_t value, void* u1, void* u2) { Me(u1)->Add(u1, u2, Join("DataEnd", {value})); }
void OnFontId(uint16_t font, void* u1, void* u2) { Me(u1)->Add(u1, u2, Join("FontId", {font})); }
void OnSpacing(uint16_t three, int32_t twips, int32_t z1, int32_t z2, void* u1, void* u2) {
  Me(u1)->Add(u1, u2, Join("Spacing", {three, twips, z1, z2}));
}
void OnCharSet(uint32_t set, void* u1, void* u2) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "CharSet(0x%X)", set);
  Me(u1)->Add(u1, u2, buffer);
}
void OnFormat(int32_t kind, int32_t a, int32_t b, int32_t c, void* u1, void* u2) {
  Me(u1)->Add(u1, u2, Join("Format", {kind, a, b, c}));
}

std::string Hex2(unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02X", value);
  return buffer;
}

// Fold and JoinText take this text apart by position, so its layout must stay as it is. A count of
// 0 gives "Text()".
void OnText(const uint8_t* bytes, uint32_t count, void* u1, void* u2) {
  std::string text = "Text(";
  for (uint32_t at = 0; at < count; ++at) {
    if (at != 0) text += ' ';
    text += Hex2(bytes[at]);
  }
  Me(u1)->Add(u1, u2, text + ')');
}
void OnLineEnd(uint8_t byte, void* u1, void* u2) { Me(u1)->Add(u1, u2, Join("LineEnd", {byte}, true)); }
void OnCodePage(uint16_t charSet, uint16_t codePage, void* u1, void* u2) {
  Me(u1)->Add(u1, u2, Join("CodePage", {charSet, codePage}));
}
void OnBackspace(uint8_t byte, uint16_t held, void* u1, void* u2) {
  Me(u1)->Add(u1, u2, "Backspace(0x" + Hex2(byte) + "," + std::to_string(held) + ")");
}

// Numbers the module must never call land here; the recorder of the last
// RegisterAll on this thread notes them: routines run on the reading thread.
thread_local Recorder* lastRegistered = nullptr;
void OnUnexpected() {
  if (lastRegistered != nullptr) lastRegistered->calls.push_back("Unexpected");
}

}  // namespace

// The slots are filled by position and must follow the order of HostFile's members. A null is an
// operation this file does not offer.
MemoryFile::MemoryFile(std::vector<uint8_t> bytes)
    : base{nullptr, Read, nullptr, Seek, Tell, Query, nullptr, Seek64, Tell64},
      data(std::move(bytes)) {}

Recorder::Recorder() = default;

// A wrong user value clears the flag but does not stop the recording.
void Recorder::Add(void* user1, void* user2, std::string call) {
  if (user1 != this || user2 != &token_) userValuesIntact = false;
  calls.push_back(std::move(call));
}

void Recorder::RegisterAll(FilterProc* proc) {
  lastRegistered = this;
  // Comes before the real routines, which then replace OnUnexpected at their own numbers; in the
  // other order this loop would replace them.
  for (int n = 1; n <= 123; ++n)
    VwSetSoRtn(static_cast<int16_t>(n), reinterpret_cast<SoRoutine>(OnUnexpected), proc);
  const auto reg = [proc](int n, auto routine) {
    VwSetSoRtn(static_cast<int16_t>(n), reinterpret_cast<SoRoutine>(routine), proc);
  };
  // Shares OnTabStop with SO_TABSTOP, so a recording does not tell which of the two was called.
  reg(SO_TABSTOP_ALSO, OnTabStop);
  reg(SO_CHAR, OnChar);
  reg(SO_SPECIAL, OnSpecial);
  reg(SO_FONTSIZE, OnFontSize);
  reg(SO_TABSTOP, OnTabStop);
  reg(SO_BREAK, OnBreak);
  reg(SO_SECTIONSTART, OnSectionStart);
  reg(SO_DATAEND, OnDataEnd);
  reg(SO_FONTID, OnFontId);
  reg(SO_SPACING, OnSpacing);
  reg(SO_CHARSET, OnCharSet);
  reg(SO_FORMAT, OnFormat);
}

void Recorder::RegisterOptIn(FilterProc* proc, unsigned which) {
  const auto reg = [proc](int n, auto routine) {
    VwSetSoRtn(static_cast<int16_t>(n), reinterpret_cast<SoRoutine>(routine), proc);
  };
  if (which & kOptText) reg(SO_TEXT, OnText);
  if (which & kOptLineEnd) reg(SO_LINE_END, OnLineEnd);
  if (which & kOptCodePage) reg(SO_CODE_PAGE, OnCodePage);
  if (which & kOptBackspace) reg(SO_BACKSPACE, OnBackspace);
}

Session::Session(std::vector<uint8_t> bytes) : file(std::move(bytes)) {
  proc = VwAllocProc();
  if (proc == nullptr) throw std::runtime_error("no instance");
  VwSetUser(&recorder, recorder.user2Token(), proc);
  VwLocalUp(file.host(), &local, proc);
  if (local == nullptr) throw std::runtime_error("no reader");
  recorder.RegisterAll(proc);
}

// The reader goes down before the instance it was made with. The pointer in back needs no release,
// because the file is a member of the session.
Session::~Session() {
  HostFile* back = nullptr;
  if (local != nullptr) VwLocalDown(local, &back);
  if (proc != nullptr) VwFreeProc(proc);
}

void Session::RecordFileOperations() {
  // Holds the address of recorder.calls, so the session must stay where it is while this is set.
  // File entries fall between the module's calls in the order they happened.
  file.onOperation = [calls = &recorder.calls](const std::string& entry) {
    calls->push_back("File " + entry);
  };
}

void Session::Begin() {
  VwStreamOpen(local, 0, nullptr, &info, proc);
  VwStreamSection(local, proc);
}

int16_t Session::Read() {
  recorder.calls.push_back("Read");
  return VwStreamRead(local, proc);
}

// Stops after the first -1, which is included. maxReads keeps a document that never ends from
// hanging the test; the last status is then not -1.
std::vector<int16_t> Session::ReadAll(int maxReads) {
  std::vector<int16_t> statuses;
  for (int i = 0; i < maxReads; ++i) {
    statuses.push_back(Read());
    if (statuses.back() == -1) break;
  }
  return statuses;
}

// Drops the calls from "Read" to the first Spacing after it, both included, which relies on
// Spacing being the last announcement. A Spacing further on belongs to the body and stays, as do
// calls before the first Read.
Calls StripAnnouncements(const Calls& calls) {
  Calls body;
  bool announcing = false;
  for (const std::string& call : calls) {
    if (call == "Read") {
      announcing = true;
    } else if (announcing) {
      if (call.rfind("Spacing(", 0) == 0) announcing = false;
    } else {
      body.push_back(call);
    }
  }
  return body;
}

Calls Body(const std::vector<uint8_t>& bytes, uint32_t maxRead) {
  Session session(bytes);
  session.file.maxRead = maxRead;
  session.Begin();
  session.ReadAll();
  Calls body = StripAnnouncements(session.recorder.calls);
  // The open and section start come before the first read.
  body.erase(body.begin(), body.begin() + 2);
  return body;
}

// Reads a document one carrier return at a time, each part in a new Session that has only the
// state block to go on. The first round takes the Begin branch, so block is filled before it is
// used.
Calls ResumedCalls(const std::vector<uint8_t>& bytes) {
  Calls all;
  uint8_t block[VW_PROC_DATA_SIZE];
  for (bool first = true;; first = false) {
    Session session(bytes);
    session.recorder.breakAnswer = [](int) { return uint16_t{SO_BREAK_STOP}; };
    if (first) {
      session.Begin();
    } else {
      VwSetData(block, session.proc);
      if (VwStreamSeek(session.local, session.proc) != 0) throw std::runtime_error("seek failed");
    }
    const int16_t status = session.Read();
    all.insert(all.end(), session.recorder.calls.begin(), session.recorder.calls.end());
    if (status == -1) return all;
    // Tell comes first: it stores the position in the proc, and VwGetData then copies it out.
    VwStreamTell(session.local, session.proc);
    VwGetData(block, session.proc);
  }
}

Calls Visible(const Calls& calls) {
  Calls visible;
  for (const std::string& call : calls)
    if (call.rfind("Char(", 0) == 0 || call.rfind("Special(", 0) == 0 ||
        call.rfind("Break(", 0) == 0)
      visible.push_back(call);
  return visible;
}

// Makes a recording with the opt-in routines comparable to one without: "Text(C1 40)" becomes
// Char(0xC1) and Char(0x40), "Text()" becomes nothing, and LineEnd, CodePage and Backspace are
// left out.
Calls Fold(const Calls& calls) {
  Calls folded;
  for (const std::string& call : calls) {
    if (call.rfind("Text(", 0) == 0) {
      // "Text(C1 40)": two hex digits a byte, one blank between.
      for (size_t at = 5; at + 1 < call.size(); at += 3)
        folded.push_back("Char(0x" + call.substr(at, 2) + ")");
    } else if (call.rfind("LineEnd(", 0) != 0 && call.rfind("CodePage(", 0) != 0 &&
               call.rfind("Backspace(", 0) != 0) {
      folded.push_back(call);
    }
  }
  return folded;
}

// Makes recordings comparable when the same text arrived in runs of different lengths.
Calls JoinText(const Calls& calls) {
  Calls joined;
  for (const std::string& call : calls) {
    const bool text = call.rfind("Text(", 0) == 0 && call != "Text()";
    // For "Text(C1)" then "Text(40)" the closing bracket is dropped and " 40)" added, giving
    // "Text(C1 40)". "Text()" is kept apart, since joining it would leave a stray blank.
    if (text && !joined.empty() && joined.back().rfind("Text(", 0) == 0 && joined.back() != "Text()") {
      joined.back().pop_back();
      joined.back() += ' ' + call.substr(5);
    } else {
      joined.push_back(call);
    }
  }
  return joined;
}

}  // namespace testhost
