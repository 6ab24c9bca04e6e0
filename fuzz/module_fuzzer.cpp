// Drives the module through its entry points as hosts do, with the host's
// behaviour chosen by the input too: break answers, stops with saves and
// resumes, the buffer option, positioning, short and failing reads, failing
// seeks, and whether the opt-in routines are registered.  After every read it
// checks the state block's invariants and that nothing is left pending, and
// that the work done stays in proportion to the document.  With the opt-in
// routines it checks their calls as they come, and reads the document a
// second time without them, the host behaving the same: the two must agree,
// call by call and file operation by file operation, once runs of text are
// counted as their characters.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "finalform/filter_proc.h"
#include "platform/host_util/host_util.h"
#include "tests/test_host.h"

namespace {

struct Routines {
  long calls = 0;
  std::vector<uint8_t> answers;  // SoBreak answers, in turn
  size_t next = 0;
  bool optIn = false;            // the four opt-in routines are registered
  int lineEnd = -1;              // the byte of a SoLineEnd whose standard call is to come
  long operationsAtLineEnd = 0;
  const testhost::MemoryFile* file = nullptr;
  // The standard calls (a run of text as its characters) and the file's
  // operations, in order.
  uint64_t digest = 0xCBF29CE484222325u;
};

Routines* R(void* user1) { return static_cast<Routines*>(user1); }

void Mix(Routines* r, uint64_t value) {
  r->digest = (r->digest ^ value) * 0x100000001B3u;
}

enum Kind : uint64_t { kChar = 1, kSpecial, kFontSize, kTab, kBreak, kSection, kDataEnd, kFontId, kSpacing,
                       kCharSet, kFormat, kFile };

// One standard call.  A SoLineEnd must be followed at once by its line end's
// own call, with no file operation between, and with the opt-in routines
// registered every line end's call comes right after its SoLineEnd.
void Note(Routines* r, Kind kind, int64_t a = 0, int64_t b = 0, int64_t c = 0, int64_t d = 0) {
  ++r->calls;
  const bool lineEndCall = (kind == kBreak && a == SO_BREAK_LINE_END) || (kind == kSpecial && a == VW_SPECIAL_LINE_END);
  if (r->lineEnd >= 0) {
    const bool expected = r->lineEnd == VW_LINE_END_REQUIRED_PAGE ? kind == kSpecial && a == VW_SPECIAL_LINE_END
                                                                  : kind == kBreak && a == SO_BREAK_LINE_END;
    if (!expected || r->file->operations != r->operationsAtLineEnd) std::abort();
    r->lineEnd = -1;
  } else if (r->optIn && lineEndCall) {
    std::abort();
  }
  Mix(r, kind);
  for (int64_t value : {a, b, c, d}) Mix(r, static_cast<uint64_t>(value));
}

void Char(uint16_t code, void* u, void*) {
  if (R(u)->optIn) std::abort();  // never while SO_TEXT is registered
  Note(R(u), kChar, code);
}
void Special(uint16_t code, void* u, void*) { Note(R(u), kSpecial, code); }
void FontSize(uint16_t size, void* u, void*) { Note(R(u), kFontSize, size); }
void TabStop(const TabStopDef* d, void* u, void*) {
  if (d->kind < 1 || d->kind > 4 || d->leader != ' ') std::abort();
  Note(R(u), kTab, d->kind, d->alignChar, d->leader, d->stopPosition);
}
uint16_t Break(uint16_t kind, int32_t zero, void* u, void*) {
  Routines* r = R(u);
  Note(r, kBreak, kind, zero);
  if (r->answers.empty()) return 0;
  static const uint16_t kAnswers[] = {1, 0, 2, 0xFFFF};
  return kAnswers[r->answers[r->next++ % r->answers.size()] % 4];
}
void SectionStart(int32_t a, int32_t b, int32_t c, void* u, void*) { Note(R(u), kSection, a, b, c); }
void DataEnd(uint16_t value, void* u, void*) { Note(R(u), kDataEnd, value); }
void FontId(uint16_t font, void* u, void*) { Note(R(u), kFontId, font); }
void Spacing(uint16_t first, int32_t twips, int32_t z1, int32_t z2, void* u, void*) {
  Note(R(u), kSpacing, first, twips, z1, z2);
}
void CharSet(uint32_t set, void* u, void*) { Note(R(u), kCharSet, set); }
void Format(int32_t kind, int32_t a, int32_t b, int32_t c, void* u, void*) { Note(R(u), kFormat, kind, a, b, c); }

// The opt-in routines: a run is its characters; the others add nothing to
// the digest.
void Text(const uint8_t* bytes, uint32_t count, void* u, void*) {
  Routines* r = R(u);
  if (count == 0) std::abort();
  if (r->lineEnd >= 0) std::abort();
  ++r->calls;
  for (uint32_t at = 0; at < count; ++at) {
    Mix(r, kChar);
    Mix(r, bytes[at]);
    for (int zero = 0; zero < 3; ++zero) Mix(r, 0);
  }
}
void LineEnd(uint8_t byte, void* u, void*) {
  Routines* r = R(u);
  if (r->lineEnd >= 0) std::abort();
  if (byte != VW_LINE_END_PARAGRAPH && byte != VW_LINE_END_PAGE && byte != VW_LINE_END_LINE &&
      byte != VW_LINE_END_NEW_LINE && byte != VW_LINE_END_REQUIRED_PAGE)
    std::abort();
  ++r->calls;
  r->lineEnd = byte;
  r->operationsAtLineEnd = r->file->operations;
}
void CodePage(uint16_t, uint16_t, void* u, void*) {
  if (R(u)->lineEnd >= 0) std::abort();
  ++R(u)->calls;
}
void Backspace(uint8_t byte, uint16_t held, void* u, void*) {
  if (R(u)->lineEnd >= 0) std::abort();
  if ((byte != 0x16 && byte != 0x1A && byte != 0x36) || held > dcafft::kPendingRunCapacity) std::abort();
  ++R(u)->calls;
}

void CheckInvariants(const FilterProc* proc) {
  const dcafft::ProcData& d = proc->data;
  const bool held = d.tabCount >= 0 && d.tabCount <= 40 && d.scriptState >= -1 &&
                    d.scriptState <= 1 && d.attr2On <= 1 && d.attr4On <= 1 && d.attr12On <= 1 &&
                    (d.alignment == 1 || d.alignment == 4) && proc->pendingCount == 0 &&
                    (proc->lineHasOutput == 0 || proc->lineHasOutput == 1);
  if (!held) std::abort();
}

using testhost::MemoryFile;

struct Instance {
  Instance(MemoryFile& file, Routines& routines) {
    proc = VwAllocProc();
    VwSetUser(&routines, nullptr, proc);
    VwLocalUp(&file.base, &local, proc);
    const auto reg = [&](int n, auto fn) {
      VwSetSoRtn(static_cast<int16_t>(n), reinterpret_cast<SoRoutine>(fn), proc);
    };
    reg(SO_CHAR, Char);
    reg(SO_SPECIAL, Special);
    reg(SO_FONTSIZE, FontSize);
    reg(SO_TABSTOP_ALSO, TabStop);
    reg(SO_BREAK, Break);
    reg(SO_SECTIONSTART, SectionStart);
    reg(SO_DATAEND, DataEnd);
    reg(SO_FONTID, FontId);
    reg(SO_SPACING, Spacing);
    reg(SO_CHARSET, CharSet);
    reg(SO_FORMAT, Format);
    if (routines.optIn) {
      reg(SO_TEXT, Text);
      reg(SO_LINE_END, LineEnd);
      reg(SO_CODE_PAGE, CodePage);
      reg(SO_BACKSPACE, Backspace);
    }
  }
  ~Instance() {
    HostFile* back = nullptr;
    if (local != nullptr) VwLocalDown(local, &back);
    VwFreeProc(proc);
  }
  FilterProc* proc = nullptr;
  LocalFile* local = nullptr;
};

// The host's behaviour, as the input chose it.
struct Host {
  uint8_t hostBits = 0, option = 0, resumeBits = 0;
  std::vector<uint8_t> answers, damage, document;
};

struct Outcome {
  uint64_t digest = 0;
  uint64_t digestAtDamage = 0;  // before a damaged block: what follows one is unspecified
  bool damaged = false;
  bool complete = false;        // every instance came up
};

Outcome ReadAsTheHostSays(const Host& host, bool optIn) {
  Outcome outcome;
  Routines routines;
  routines.answers = host.answers;
  routines.optIn = optIn;
  const uint8_t hostBits = host.hostBits, option = host.option, resumeBits = host.resumeBits;
  const std::vector<uint8_t>& damage = host.damage;

  MemoryFile file(host.document);
  file.logging = false;
  file.queryAnswer = hostBits & 1;
  file.maxRead = (hostBits >> 1) & 7;
  file.failReadAt = (hostBits & 0x10) ? (hostBits >> 5) : -1;
  file.failSeek = (hostBits & 0xF0) == 0xF0;
  routines.file = &file;
  // Two readings are held against each other only when opt-in routines are
  // in play; the file's operations then go into the digest.
  if (option & 0x40)
    file.onOperationValues = [&routines](char kind, uint64_t a, uint64_t b, bool failed) {
      Mix(&routines, kFile);
      for (uint64_t value : {static_cast<uint64_t>(kind), a, b, uint64_t{failed}}) Mix(&routines, value);
    };
  const size_t docSize = file.data.size();

  static const uint32_t kOptions[] = {0, 1, 2, 4, 64, 0x7FFFFFFF};
  if (option & 0x80) {
    const uint32_t kb = kOptions[option % 6];
    UTSetGlobalOption(UT_OPTION_BUFFER_KB, &kb, sizeof kb);
  } else {
    UTClearGlobalOption(UT_OPTION_BUFFER_KB);
  }

  auto instance = std::make_unique<Instance>(file, routines);
  UTClearGlobalOption(UT_OPTION_BUFFER_KB);
  if (instance->local == nullptr) return outcome;
  FileInfo info;
  VwStreamOpen(instance->local, 0, nullptr, &info, instance->proc);
  VwStreamSection(instance->local, instance->proc);

  uint8_t block[VW_PROC_DATA_SIZE];
  bool damaged = false;  // a damaged block keeps none of the invariants
  long reads = 0;
  const long maxReads = static_cast<long>(docSize) + 2;
  for (int stop = 0;; ++stop) {
    const int16_t status = VwStreamRead(instance->local, instance->proc);
    ++reads;
    if (!damaged) CheckInvariants(instance->proc);
    if (routines.lineEnd >= 0) std::abort();  // a read never ends between a line end's calls
    if (status == -1) break;
    if (status != 0 || reads > maxReads) std::abort();  // every stop is after a byte
    switch ((resumeBits >> ((stop % 4) * 2)) & 3) {
      case 0: break;  // go on in the same instance
      case 1:         // save, then resume in a new instance over a new reader
      case 2:         // the same with a damaged block
        VwStreamTell(instance->local, instance->proc);
        VwGetData(block, instance->proc);
        if ((resumeBits >> ((stop % 4) * 2) & 3) == 2 && damage.size() >= 2) {
          // Pairs of (offset, value); streamPos is left alone so that the
          // read still moves forward.
          for (size_t i = 0; i + 1 < damage.size(); i += 2)
            block[4 + damage[i] % (VW_PROC_DATA_SIZE - 4)] = damage[i + 1];
          if (!damaged) outcome.digestAtDamage = routines.digest;
          damaged = true;
        }
        instance = std::make_unique<Instance>(file, routines);
        if (instance->local == nullptr) return outcome;
        VwSetData(block, instance->proc);
        if (VwStreamSeek(instance->local, instance->proc) != 0 && !file.failSeek) std::abort();
        break;
      case 3:  // tell and seek back in place
        VwStreamTell(instance->local, instance->proc);
        VwStreamSeek(instance->local, instance->proc);
        break;
    }
  }
  // Work in proportion to the document.  Each read re-reads one control of
  // at most 257 bytes (a refill is up to four host calls) and announces at
  // most 52 calls; every byte costs at most one refill and four calls (a line
  // end's SoLineEnd among them).
  const long length = static_cast<long>(docSize);
  if (file.operations > reads * 1100 + length * 4 + 16) std::abort();
  if (routines.calls > reads * 60 + length * 4 + 16) std::abort();
  outcome.digest = routines.digest;
  outcome.damaged = damaged;
  outcome.complete = true;
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider in(bytes, size);
  // The host's behaviour comes from the tail of the input, the document
  // from the rest.
  Host host;
  host.hostBits = in.ConsumeIntegral<uint8_t>();
  host.option = in.ConsumeIntegral<uint8_t>();  // bit 0x40: the opt-in routines
  host.answers = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 4));
  host.resumeBits = in.ConsumeIntegral<uint8_t>();
  // Bytes to damage a saved block with: a host may hand back anything.
  host.damage = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 8));
  host.document = in.ConsumeRemainingBytes<uint8_t>();

  const bool optIn = host.option & 0x40;
  const Outcome first = ReadAsTheHostSays(host, optIn);
  if (!optIn) return 0;
  const Outcome standard = ReadAsTheHostSays(host, false);
  if (!first.complete || !standard.complete) return 0;  // an instance the heap refused
  if (first.damaged != standard.damaged) std::abort();  // they parted before the damage
  if (first.damaged ? first.digestAtDamage != standard.digestAtDamage : first.digest != standard.digest)
    std::abort();
  return 0;
}
