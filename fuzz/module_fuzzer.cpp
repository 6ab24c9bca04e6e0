// Drives the module through its entry points as hosts do, with the host's
// behaviour chosen by the input too: break answers, stops with saves and
// resumes, the buffer option, positioning, short and failing reads, failing
// seeks.  After every read it checks the state block's invariants and that
// nothing is left pending, and that the work done stays in proportion to the
// document.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "finalform/filter_proc.h"
#include "platform/host_util/host_util.h"
#include "tests/test_host.h"

namespace {

struct Routines {
  long calls = 0;
  std::vector<uint8_t> answers;  // SoBreak answers, in turn
  size_t next = 0;
};

Routines* R(void* user1) { return static_cast<Routines*>(user1); }
void Count1(uint16_t, void* u, void*) { ++R(u)->calls; }
void CountTab(const TabStopDef* d, void* u, void*) {
  ++R(u)->calls;
  if (d->kind < 1 || d->kind > 4 || d->leader != ' ') std::abort();
}
uint16_t Break(uint16_t, int32_t, void* u, void*) {
  Routines* r = R(u);
  ++r->calls;
  if (r->answers.empty()) return 0;
  static const uint16_t kAnswers[] = {1, 0, 2, 0xFFFF};
  return kAnswers[r->answers[r->next++ % r->answers.size()] % 4];
}
void Count3(int32_t, int32_t, int32_t, void* u, void*) { ++R(u)->calls; }
void CountSpacing(uint16_t, int32_t, int32_t, int32_t, void* u, void*) { ++R(u)->calls; }
void CountSet(uint32_t, void* u, void*) { ++R(u)->calls; }
void CountFormat(int32_t, int32_t, int32_t, int32_t, void* u, void*) { ++R(u)->calls; }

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
    reg(SO_CHAR, Count1);
    reg(SO_SPECIAL, Count1);
    reg(SO_FONTSIZE, Count1);
    reg(SO_TABSTOP_ALSO, CountTab);
    reg(SO_BREAK, Break);
    reg(SO_SECTIONSTART, Count3);
    reg(SO_DATAEND, Count1);
    reg(SO_FONTID, Count1);
    reg(SO_SPACING, CountSpacing);
    reg(SO_CHARSET, CountSet);
    reg(SO_FORMAT, CountFormat);
  }
  ~Instance() {
    HostFile* back = nullptr;
    if (local != nullptr) VwLocalDown(local, &back);
    VwFreeProc(proc);
  }
  FilterProc* proc = nullptr;
  LocalFile* local = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider in(bytes, size);
  // The host's behaviour comes from the tail of the input, the document
  // from the rest.
  const uint8_t hostBits = in.ConsumeIntegral<uint8_t>();
  const uint8_t option = in.ConsumeIntegral<uint8_t>();
  Routines routines;
  routines.answers = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 4));
  const uint8_t resumeBits = in.ConsumeIntegral<uint8_t>();
  // Bytes to damage a saved block with: a host may hand back anything.
  const std::vector<uint8_t> damage = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 8));

  MemoryFile file(in.ConsumeRemainingBytes<uint8_t>());
  file.logging = false;
  file.queryAnswer = hostBits & 1;
  file.maxRead = (hostBits >> 1) & 7;
  file.failReadAt = (hostBits & 0x10) ? (hostBits >> 5) : -1;
  file.failSeek = (hostBits & 0xF0) == 0xF0;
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
  if (instance->local == nullptr) return 0;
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
          damaged = true;
        }
        instance = std::make_unique<Instance>(file, routines);
        if (instance->local == nullptr) return 0;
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
  // most 52 calls; every byte costs at most one refill and four calls.
  const long length = static_cast<long>(docSize);
  if (file.operations > reads * 1100 + length * 4 + 16) std::abort();
  if (routines.calls > reads * 60 + length * 4 + 16) std::abort();
  return 0;
}
