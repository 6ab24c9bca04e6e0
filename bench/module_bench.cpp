// The module's reading speed, through the shared library's entry points, on
// documents held in memory, against the cost floor: a loop that classifies
// each byte and makes one indirect call per character, the least any filter
// with this interface can do.  A blank counts as a character: the interface
// reports every blank through SoChar too.  The floor runs twice: its loop in
// this executable ("floor"), and the same loop in a shared library of its
// own ("library_floor"), whose calls cross from a loaded object into the
// executable as the module's do.  Each module run reports, besides MB/s, its
// speed as a fraction of each floor's on the same bytes ("of_floor",
// "of_library_floor").  The hosts: no routines ("none"), counting routines
// with a SoChar call per character ("counting"), the same with the
// characters counted in runs through SoText ("counting_text"), and the
// converter's text host ("text"); "against_none" reads with none and each
// counting host in turn and reports their speeds against none's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "bench/document_generator.h"
#include "bench/floor_loop.h"
#include "host/module.h"
#include "render/renderers.h"

using namespace dcafft;
using namespace dcafft::bench;
using namespace dcafft::host;

namespace {

// The module of this build: ../lib/libdcafft.so.0 from bin/.
std::string BuiltModulePath() {
  std::error_code failed;
  const auto self = std::filesystem::canonical("/proc/self/exe", failed);
  if (failed) return "libdcafft.so";
  return (self.parent_path().parent_path() / "lib" / "libdcafft.so.0").string();
}

const Module& TheModule() {
  static const Module module = [] {
    std::string error;
    auto m = LoadModule(BuiltModulePath(), &error);
    if (!m) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::exit(1);
    }
    return *m;
  }();
  return module;
}

const std::vector<uint8_t>& Document(DocumentKind kind, size_t mib) {
  static std::map<std::pair<DocumentKind, size_t>, std::vector<uint8_t>> cache;
  auto& doc = cache[{kind, mib}];
  if (doc.empty()) doc = MakeDocument(kind, mib << 20);
  return doc;
}

// A HostFile over bytes that stay where they are.
struct MemoryFile {
  HostFile base;
  const uint8_t* data;
  uint64_t size;
  uint64_t offset = 0;
};
MemoryFile* Of(HostFile* f) { return reinterpret_cast<MemoryFile*>(f); }
int32_t Read(HostFile* f, void* buffer, uint32_t wanted, uint32_t* delivered) {
  MemoryFile* m = Of(f);
  const uint64_t n = std::min<uint64_t>(wanted, m->offset < m->size ? m->size - m->offset : 0);
  std::memcpy(buffer, m->data + m->offset, n);
  m->offset += n;
  *delivered = static_cast<uint32_t>(n);
  return 0;
}
int32_t Seek(HostFile* f, uint16_t, uint32_t offset) { return Of(f)->offset = offset, 0; }
int32_t Tell(HostFile* f, uint32_t* offset) { return *offset = static_cast<uint32_t>(Of(f)->offset), 0; }
int32_t Query(HostFile*, uint32_t, uint32_t) { return 0; }
int32_t Seek64(HostFile* f, uint16_t, uint64_t offset) { return Of(f)->offset = offset, 0; }
int32_t Tell64(HostFile* f, uint64_t* offset) { return *offset = Of(f)->offset, 0; }

// Counts every call, and stops at carrier returns when asked to.
struct CountingHost : RoutineHandlers {
  uint64_t calls = 0;
  bool stopAtBreaks = false;
  void OnChar(uint16_t) { ++calls; }
  void OnSpecial(uint16_t) { ++calls; }
  void OnFontSize(uint16_t) { ++calls; }
  void OnTabStop(const TabStopDef*) { ++calls; }
  uint16_t OnBreak(uint16_t kind, int32_t) {
    ++calls;
    return stopAtBreaks && kind == SO_BREAK_CARRIER_RETURN ? 1 : 0;
  }
  void OnDataEnd(uint16_t) { ++calls; }
  void OnFontId(uint16_t) { ++calls; }
  void OnSpacing(uint16_t, int32_t, int32_t, int32_t) { ++calls; }
  void OnCharSet(uint32_t) { ++calls; }
  void OnFormat(int32_t, int32_t, int32_t, int32_t) { ++calls; }
};

// The same, with the characters in runs: the module calls SoText alone.
struct CountingTextHost : CountingHost {
  uint64_t runs = 0, runBytes = 0;
  void OnText(const uint8_t*, uint32_t count) {
    ++calls;
    ++runs;
    runBytes += count;
  }
};

struct NullSink final : Sink {
  bool Write(std::string_view bytes) override {
    benchmark::DoNotOptimize(bytes.data());
    return true;
  }
};

enum class FloorKind { kInExecutable, kInLibrary };

// Seconds per byte of each floor, by document.
std::map<std::pair<DocumentKind, size_t>, double>& FloorCost(FloorKind where) {
  static std::map<std::pair<DocumentKind, size_t>, double> cost[2];
  return cost[where == FloorKind::kInLibrary];
}

using Clock = std::chrono::steady_clock;

// The floor: classify each byte, one indirect call per character.
void CountChar(uint16_t, void* user1, void*) { ++*static_cast<uint64_t*>(user1); }
SoCharRoutine volatile floorRoutine = CountChar;

void Floor(benchmark::State& state, DocumentKind kind, FloorKind where) {
  const size_t mib = static_cast<size_t>(state.range(0));
  const auto& doc = Document(kind, mib);
  static constexpr auto kIsCharacter = [] {
    std::array<bool, 256> t{};
    for (int b = 0; b < 256; ++b)
      t[static_cast<size_t>(b)] = b == 0x40 || (b >= 0x42 && b <= 0x5F) || (b >= 0x61 && b != 0xCA);
    return t;
  }();
  uint64_t count = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const SoCharRoutine routine = floorRoutine;
    if (where == FloorKind::kInLibrary)
      FloorLoop(doc.data(), doc.size(), kIsCharacter.data(), routine, &count);
    else
      for (uint8_t b : doc)
        if (kIsCharacter[b]) routine(b, &count, nullptr);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  benchmark::DoNotOptimize(count);
  FloorCost(where)[{kind, mib}] = seconds / static_cast<double>(state.iterations() * doc.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

enum class Host { kNone, kCounting, kCountingText, kText };

// What a read counted.
struct Counts {
  uint64_t calls = 0, runs = 0, runBytes = 0;
};

// Reads doc through the module once with host's routines; the seconds it
// took, from allocating the instance to the text host's last page.
double ReadOnce(const std::vector<uint8_t>& doc, Host host, bool stopAtBreaks, Counts* counts) {
  const Module& m = TheModule();
  MemoryFile file{{nullptr, ::Read, nullptr, Seek, Tell, Query, nullptr, Seek64, Tell64},
                  doc.data(), doc.size()};
  CountingHost counting;
  CountingTextHost countingText;
  counting.stopAtBreaks = countingText.stopAtBreaks = stopAtBreaks;
  NullSink sink;
  TextRenderer text(DefaultCodePage(), sink);
  void* const user = host == Host::kText           ? static_cast<void*>(&text)
                     : host == Host::kCountingText ? static_cast<void*>(&countingText)
                                                   : &counting;
  const auto start = Clock::now();
  FilterProc* proc = m.allocProc();
  m.setUser(user, nullptr, proc);
  LocalFile* local = nullptr;
  m.localUp(&file.base, &local, proc);
  if (host == Host::kCounting) {
    // The standard calls: RegisterRoutines gives a host with OnChar runs too.
    RegisterRoutines<CountingHost>(m, proc);
    m.setSoRtn(static_cast<int16_t>(SO_TEXT), nullptr, proc);
  }
  if (host == Host::kCountingText) RegisterRoutines<CountingTextHost>(m, proc);
  if (host == Host::kText) RegisterRoutines<TextRenderer>(m, proc);
  FileInfo info;
  m.streamOpen(local, 0, nullptr, &info, proc);
  m.streamSection(local, proc);
  while (m.streamRead(local, proc) == 0) {
  }
  HostFile* back;
  m.localDown(local, &back);
  m.freeProc(proc);
  text.Finish();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  counts->calls += counting.calls + countingText.calls;
  counts->runs += countingText.runs;
  counts->runBytes += countingText.runBytes;
  return seconds;
}

void ReadDocument(benchmark::State& state, DocumentKind kind, Host host) {
  const size_t mib = static_cast<size_t>(state.range(0));
  const auto& doc = Document(kind, mib);
  double seconds = 0;
  Counts counts;
  for (auto _ : state) seconds += ReadOnce(doc, host, IsHostile(kind), &counts);
  const double perByte = seconds / static_cast<double>(state.iterations() * doc.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
  for (FloorKind where : {FloorKind::kInExecutable, FloorKind::kInLibrary}) {
    const auto floor = FloorCost(where).find({kind, mib});
    if (floor != FloorCost(where).end())
      state.counters[where == FloorKind::kInLibrary ? "of_library_floor" : "of_floor"] =
          floor->second / perByte;
  }
  if (host == Host::kCounting || host == Host::kCountingText)
    state.counters["calls_per_byte"] =
        static_cast<double>(counts.calls) / static_cast<double>(state.iterations() * doc.size());
  if (host == Host::kCountingText && counts.runs > 0)
    state.counters["bytes_per_run"] = static_cast<double>(counts.runBytes) / static_cast<double>(counts.runs);
}

// The counting hosts against none, in pairs: each iteration reads the
// document with no routines, with counting SoText and with counting SoChar,
// one right after the other, so that a change in the machine's speed falls
// on all three alike.  The counters are speeds against none's.
void AgainstNone(benchmark::State& state, DocumentKind kind) {
  const auto& doc = Document(kind, static_cast<size_t>(state.range(0)));
  double none = 0, runs = 0, chars = 0;
  Counts counts;
  for (auto _ : state) {
    none += ReadOnce(doc, Host::kNone, IsHostile(kind), &counts);
    runs += ReadOnce(doc, Host::kCountingText, IsHostile(kind), &counts);
    chars += ReadOnce(doc, Host::kCounting, IsHostile(kind), &counts);
  }
  state.SetBytesProcessed(static_cast<int64_t>(3 * state.iterations() * doc.size()));
  state.counters["counting_text_of_none"] = none / runs;
  state.counters["counting_of_none"] = none / chars;
}

void RegisterAll() {
  for (DocumentKind kind : kAllKinds) {
    const std::string name = KindName(kind);
    const auto sizes = [](benchmark::internal::Benchmark* b) {
      b->Arg(1)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    sizes(benchmark::RegisterBenchmark(("floor/" + name).c_str(), Floor, kind,
                                       FloorKind::kInExecutable));
    sizes(benchmark::RegisterBenchmark(("library_floor/" + name).c_str(), Floor, kind,
                                       FloorKind::kInLibrary));
    sizes(benchmark::RegisterBenchmark(("none/" + name).c_str(), ReadDocument, kind, Host::kNone));
    sizes(benchmark::RegisterBenchmark(("counting/" + name).c_str(), ReadDocument, kind, Host::kCounting));
    sizes(benchmark::RegisterBenchmark(("counting_text/" + name).c_str(), ReadDocument, kind,
                                       Host::kCountingText));
    sizes(benchmark::RegisterBenchmark(("text/" + name).c_str(), ReadDocument, kind, Host::kText));
    if (!IsHostile(kind))
      sizes(benchmark::RegisterBenchmark(("against_none/" + name).c_str(), AgainstNone, kind));
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
