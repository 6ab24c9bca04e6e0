// Allocation failure: the N-th allocation of a call refused, for N = 1, 2,
// ... until the call completes, for every format the build makes, every
// way of opening a document and of taking the output, and for the command.
// Each call must succeed with the output of an untroubled run or fail with
// DCAFFT_ERR_NOMEM ("out of memory"), and never crash, abort, hang, leak a
// block or leave a file behind.
//
// Run with alloc_fail.so preloaded (ctest does): it counts and refuses the
// allocations while armed.  Each N runs in a child forked from the test, so
// that a crash is told by its N and every N starts from the same state.
// "Warm" cases arm after one conversion has filled the process's caches
// (the module loaded, fontconfig and cairo set up, code page tables built),
// so that their N reach the conversion itself; "cold" ones arm at the first
// call, through the caches' making.  Past the first 200, N is sampled with
// a stride that keeps a case to about 600 runs, and the last 100 before
// completion are always run; ALLOC_FAIL_EVERY=1 runs every N.
#include <dcafft/convert.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Under AddressSanitizer the interposer is preloaded ahead of its runtime,
// to which it forwards.  A report aborts, so that the crash handler names
// the library it came from, as for any other crash: fontconfig, refused a
// block while it reads its configuration, may free a pointer it never set,
// which is a segmentation fault or, where the stack holds one of ours, a
// mismatched free.
extern "C" const char* __asan_default_options() { return "verify_asan_link_order=0:abort_on_error=1"; }
// The loader's list of a library's dependencies, allocated through the
// interposer while it loads, is held where LeakSanitizer does not look.
extern "C" const char* __lsan_default_suppressions() { return "leak:_dl_map_object_deps\n"; }

namespace {

const fs::path kDocument = DCAFFT_SOURCE_DIR "/samples/report.fft";
const fs::path kCommand = DCAFFT_COMMAND;
const fs::path kInterposer = DCAFFT_INTERPOSER;

// The libraries not ours, by the start of their file names.
const char* const kThirdParty[] = {"libcairo", "libfontconfig", "libpixman", "libfreetype", "libxml2", "libzip",
                                   "libz.", "libpng", "libexpat", "libicu", "libqpdf", "libgnutls", nullptr};


// The interposer's controls.
struct Controls {
  void (*arm)(long n, int persistent) = nullptr;
  long (*disarm)() = nullptr;
  long (*failed)() = nullptr;
  long (*live)() = nullptr;
};

const Controls& Interposer() {
  static const Controls controls = [] {
    Controls c;
    c.arm = reinterpret_cast<void (*)(long, int)>(dlsym(RTLD_DEFAULT, "alloc_fail_arm"));
    c.disarm = reinterpret_cast<long (*)()>(dlsym(RTLD_DEFAULT, "alloc_fail_disarm"));
    c.failed = reinterpret_cast<long (*)()>(dlsym(RTLD_DEFAULT, "alloc_fail_failed"));
    c.live = reinterpret_cast<long (*)()>(dlsym(RTLD_DEFAULT, "alloc_fail_live"));
    return c;
  }();
  return controls;
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// What a folder holds, by name relative to it.
std::set<std::string> Listing(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error))
    names.insert(fs::relative(it->path(), folder).string());
  return names;
}

class ScratchDir {
 public:
  explicit ScratchDir(const char* what) {
    static const fs::path base = fs::temp_directory_path();  // before a test points TMPDIR elsewhere
    std::string pattern = (base / (std::string("dcafft-alloc-") + what + ".XXXXXX")).string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The N to run for a call that completes after `count` allocations: every
// one of the first `head` and the last `tail`, and between them a stride
// that runs about `budget` more; ALLOC_FAIL_EVERY=1 runs every N.
std::vector<long> Sample(long count, long head, long tail, long budget) {
  std::vector<long> ns;
  const char* every = std::getenv("ALLOC_FAIL_EVERY");
  const long stride =
      every != nullptr && std::strcmp(every, "1") == 0 ? 1 : std::max(1L, (count - head - tail) / budget);
  for (long n = 1; n <= count + 1; n += n < head || n > count - tail ? 1 : stride) ns.push_back(n);
  if (ns.back() != count + 1) ns.push_back(count + 1);
  return ns;
}

enum class Open { kPath, kPipe, kMemory };
enum class Output { kCallback, kMemory, kFile };

const char* Name(Open open) {
  switch (open) {
    case Open::kPath: return "path";
    case Open::kPipe: return "pipe";
    case Open::kMemory: return "memory";
  }
  return "?";
}
const char* Name(Output output) {
  switch (output) {
    case Output::kCallback: return "callback";
    case Output::kMemory: return "memory";
    case Output::kFile: return "file";
  }
  return "?";
}

// One call under test as the child reports it.
struct Outcome {
  int status = -1;
  long allocations = 0;  // seen while armed
  long refused = 0;
  long live = 0;  // blocks allocated while armed and still there after dcafft_close
  long liveThirdParty = 0;  // of those, the ones a third-party library allocated itself
  std::string message;
  std::string output;  // the bytes made, for a conversion to a callback or memory
};

// The output a callback collects, in storage taken before arming so that
// collecting allocates nothing.
struct Collected {
  static constexpr size_t kRoom = 1 << 20;
  std::unique_ptr<char[]> bytes{new char[kRoom]};
  size_t size = 0;
};

int Collect(void* user, const void* bytes, size_t size) {
  auto* c = static_cast<Collected*>(user);
  if (size > Collected::kRoom - c->size) return 1;
  std::memcpy(c->bytes.get() + c->size, bytes, size);
  c->size += size;
  return 0;
}

struct LibraryCase {
  std::string format;  // one of dcafft_formats(), or "reflow": text reflowed
  Open open;
  Output output;
  bool cold;
  bool persistent;
};

std::string CaseName(const LibraryCase& c) {
  return c.format + "_" + Name(c.open) + "_to_" + Name(c.output) + (c.cold ? "_cold" : "") +
         (c.persistent ? "" : "_transient");
}

void PrintTo(const LibraryCase& c, std::ostream* out) { *out << CaseName(c); }

// Small pictures: their pixels cost time and test nothing here.
const dcafft_page_options kSmallPictures = {612, 792, 72, 24};

// A call of the C API: an exception out of it ends the child at once, its
// backtrace showing where it was thrown.
template <typename F>
int CApi(F f) noexcept {
  return f();
}

// The call under test: open and convert, armed at the N-th allocation
// (0: none refused, to count them).
Outcome RunLibraryCase(const LibraryCase& c, long n, const fs::path& outDir, const std::string& document) {
  const Controls& alloc = Interposer();
  const bool reflow = c.format == "reflow";
  dcafft_convert_options options;
  dcafft_convert_options_init(&options);
  options.format = reflow ? "text" : c.format.c_str();
  const std::string outPath = (outDir / (std::string("report") + dcafft_format_extension(options.format))).string();
  int pipeEnds[2] = {-1, -1};
  if (c.open == Open::kPipe) {
    if (pipe(pipeEnds) != 0 || write(pipeEnds[1], document.data(), document.size()) != static_cast<ssize_t>(document.size()))
      std::abort();
    close(pipeEnds[1]);
  }
  Collected collected;
  char* memoryOutput = nullptr;
  size_t memorySize = 0;
  dcafft_doc* doc = nullptr;

  alloc.arm(n, c.persistent);
  int status = DCAFFT_OK;
  switch (c.open) {
    case Open::kPath: status = CApi([&] { return dcafft_open_path(&doc, kDocument.c_str(), nullptr); }); break;
    case Open::kPipe: status = CApi([&] { return dcafft_open_fd(&doc, pipeEnds[0], nullptr); }); break;
    case Open::kMemory:
      status = CApi([&] { return dcafft_open_memory(&doc, document.data(), document.size(), nullptr); });
      break;
  }
  if (status == DCAFFT_OK && reflow) status = CApi([&] { return dcafft_set_reflow(doc, 1, 0); });
  if (status == DCAFFT_OK && c.format == "png") status = CApi([&] { return dcafft_set_page(doc, &kSmallPictures); });
  if (status == DCAFFT_OK) {
    switch (c.output) {
      case Output::kCallback: status = CApi([&] { return dcafft_convert(doc, &options, Collect, &collected); }); break;
      case Output::kMemory:
        status = CApi([&] { return dcafft_convert_to_memory(doc, &options, &memoryOutput, &memorySize); });
        break;
      case Output::kFile: status = CApi([&] { return dcafft_convert_to_file(doc, &options, outPath.c_str()); }); break;
    }
  }
  Outcome o;
  o.allocations = alloc.disarm();
  o.refused = alloc.failed();
  o.status = status;
  o.message = dcafft_errmsg(doc);
  if (doc == nullptr && status != DCAFFT_ERR_NOMEM) o.message = "no handle, yet not out of memory";
  if (status == DCAFFT_OK && c.output == Output::kCallback) o.output.assign(collected.bytes.get(), collected.size);
  if (status == DCAFFT_OK && c.output == Output::kMemory) o.output.assign(memoryOutput, memorySize);
  if (status != DCAFFT_OK && c.output == Output::kMemory && (memoryOutput != nullptr || memorySize != 0))
    o.message += " (and an output for all that)";
  dcafft_free(memoryOutput);
  dcafft_close(doc);
  if (pipeEnds[0] >= 0) close(pipeEnds[0]);
  o.live = alloc.live();
  static const auto liveFrom =
      reinterpret_cast<long (*)(const char* const*)>(dlsym(RTLD_DEFAULT, "alloc_fail_live_from"));
  o.liveThirdParty = liveFrom(kThirdParty);
  if (o.live != 0 && std::getenv("ALLOC_FAIL_PRINT") != nullptr) {
    static const auto print = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "alloc_fail_print_live"));
    fprintf(stderr, "allocation %ld, status %d:\n", n, status);
    print();
  }
  return o;
}

void WriteAll(int fd, const std::string& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) _exit(3);
    at += static_cast<size_t>(n);
  }
}

std::string Serialise(const Outcome& o) {
  std::ostringstream out;
  out << o.status << ' ' << o.allocations << ' ' << o.refused << ' ' << o.live << ' ' << o.liveThirdParty << ' '
      << o.message.size() << ' '
      << o.message << o.output;
  return out.str();
}

Outcome Deserialise(const std::string& bytes) {
  Outcome o;
  std::istringstream in(bytes);
  size_t messageSize = 0;
  in >> o.status >> o.allocations >> o.refused >> o.live >> o.liveThirdParty >> messageSize;
  in.get();
  o.message.resize(messageSize);
  in.read(o.message.data(), static_cast<std::streamsize>(messageSize));
  o.output.assign(std::istreambuf_iterator<char>(in), {});
  return o;
}

// What became of one child: its outcome, or how it ended otherwise.
struct Child {
  Outcome outcome;
  std::string death;    // "killed by signal 11", "hung", "exit 3"; empty when it reported
  std::string crashIn;  // the library it crashed in, where it told
};

constexpr int kHangSeconds = 20;

// Crashes inside these, on a null from malloc that they do not check, are
// theirs: recorded and left out (the test's output names each library and
// N); so are blocks they allocated themselves and kept after failing.
bool ThirdParty(const std::string& library) {
  for (const char* const* name = kThirdParty; *name != nullptr; ++name)
    if (library.rfind(*name, 0) == 0) return true;
  return false;
}

// Runs body in a child and collects what it reports.
template <typename Body>
Child InChild(Body body) {
  int ends[2];
  if (pipe(ends) != 0) std::abort();
  const pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    close(ends[0]);
    static const auto catchCrashes = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "alloc_fail_catch_crashes"));
    void* frame;
    backtrace(&frame, 1);  // the unwinder loaded before anything is refused
    catchCrashes(ends[1]);
    alarm(kHangSeconds);
    WriteAll(ends[1], Serialise(body()));
    _exit(0);
  }
  close(ends[1]);
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(ends[0], buffer, sizeof buffer);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  close(ends[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  Child child;
  if (bytes.rfind("crashed in ", 0) == 0) child.crashIn = bytes.substr(11);
  if (WIFSIGNALED(wstatus)) {
    child.death = WTERMSIG(wstatus) == SIGALRM ? "hung (no end after " + std::to_string(kHangSeconds) + " s)"
                                                : std::string("killed by ") + strsignal(WTERMSIG(wstatus));
  } else if (WEXITSTATUS(wstatus) != 0) {
    child.death = "exit " + std::to_string(WEXITSTATUS(wstatus));
  } else {
    child.outcome = Deserialise(bytes);
  }
  return child;
}

// The outputs a conversion to a file left, read and removed; the folder is
// then empty.
std::map<std::string, std::string> TakeOutputs(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const std::string& name : Listing(folder)) files[name] = Slurp(folder / name);
  for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
  return files;
}

// The first few of ns, for a message.
std::string Listed(const std::vector<long>& ns) {
  std::ostringstream list;
  for (size_t i = 0; i < ns.size() && i < 8; ++i) list << (i ? " " : "") << ns[i];
  return list.str() + (ns.size() > 8 ? " ..." : "");
}

// Whether a format's output goes through a library that carries on after
// one of its allocations failed: libxml2's text writer, as if nothing had
// failed when its element stack cannot grow, writing XML with a tag cut
// short; cairo and fontconfig by fallbacks of their own (another font
// matched).  Output that differs then is recorded, not failed.
bool CarriesOn(const std::string& format) {
  return format == "pdf" || format == "pdfa" || format == "png" || format == "odt" || format == "docx";
}

// Whether a failure is a library's carrying on, seen later: another font
// matched, or (PDF/A) a file cairo finished without its trailer, which
// qpdf then refuses.
bool CarriedOn(const std::string& format, int status, const std::string& message) {
  return CarriesOn(format) && status == DCAFFT_ERR_FORMAT &&
         (message.find("is not installed") != std::string::npos ||
          (format == "pdfa" && message.rfind("cannot make the PDF/A: the drawn PDF: ", 0) == 0));
}

// Whether each file left is one of the untroubled run's, whole: PNG's
// pictures complete before a failure stay (dcafft_convert_to_file), and the
// command's output stays when memory runs out after it took its name.
bool CompletePictures(const std::map<std::string, std::string>& left, const std::map<std::string, std::string>& clean) {
  for (const auto& [name, bytes] : left) {
    const auto found = clean.find(name);
    if (found == clean.end() || found->second != bytes) return false;
  }
  return true;
}

class AllocationFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Interposer().arm == nullptr) GTEST_SKIP() << "alloc_fail.so is not preloaded";
    setenv("SOURCE_DATE_EPOCH", "0", 1);  // the PDF's, ODT's and DOCX's dates
    // Without TZ glibc's tzset, behind cairo's mktime, reads the zone and
    // copies its name anew at every call: a block made, one freed.
    setenv("TZ", "UTC", 1);
    setenv("TMPDIR", tmp_.path().c_str(), 1);  // spooled input, the editable formats' scratch files
  }

  ScratchDir out_{"out"};
  ScratchDir tmp_{"tmp"};
};

class LibraryAllocationFailure : public AllocationFailureTest,
                                 public ::testing::WithParamInterface<LibraryCase> {};

TEST_P(LibraryAllocationFailure, FailsCleanlyOrSucceedsAtEveryAllocation) {
  const LibraryCase& c = GetParam();
  const std::string document = Slurp(kDocument);
  if (!c.cold) {
    // The process's caches made, once, outside the count.
    LibraryCase warm = c;
    warm.output = c.format == "png" ? Output::kFile : Output::kMemory;
    const Outcome o = RunLibraryCase(warm, 0, out_.path(), document);
    ASSERT_EQ(o.status, DCAFFT_OK) << o.message;
    TakeOutputs(out_.path());
  }
  if (const char* only = std::getenv("ALLOC_FAIL_ONLY")) {  // one N in this process, for a debugger
    const Outcome o = RunLibraryCase(c, std::atol(only), out_.path(), document);
    std::cout << "status " << o.status << " (" << o.message << "), " << o.live << " blocks left\n";
    if (const char* keep = std::getenv("ALLOC_FAIL_KEEP"))  // the files made, kept there
      fs::copy(out_.path(), keep, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return;
  }
  const Child clean = InChild([&] { return RunLibraryCase(c, 0, out_.path(), document); });
  ASSERT_EQ(clean.death, "");
  ASSERT_EQ(clean.outcome.status, DCAFFT_OK) << clean.outcome.message;
  // A first call keeps what the process's caches hold (the module, the
  // code page tables, fontconfig's configuration); a later one nothing.
  if (!c.cold) ASSERT_EQ(clean.outcome.live, 0) << "blocks left by a call that succeeded";
  const long cached = clean.outcome.live;
  const std::map<std::string, std::string> cleanFiles = TakeOutputs(out_.path());
  const long count = clean.outcome.allocations;
  ASSERT_GT(count, 0);
  int faults = 0;
  long runs = 0;
  std::map<std::string, std::vector<long>> excluded;  // by library, the N at which it crashed
  std::vector<long> kept;  // the N after which a library not ours kept blocks it had allocated
  std::vector<long> otherOutput;  // the N at which a library not ours carried on and the output differs
  for (const long n : Sample(count, 100, 40, 60)) {
    const Child child = InChild([&] { return RunLibraryCase(c, n, out_.path(), document); });
    ++runs;
    const Outcome& o = child.outcome;
    std::string fault;
    const std::map<std::string, std::string> files = TakeOutputs(out_.path());
    if (!child.death.empty() && ThirdParty(child.crashIn)) {
      excluded[child.crashIn].push_back(n);
      for (const auto& entry : fs::directory_iterator(tmp_.path())) fs::remove_all(entry.path());
      continue;
    }
    if (!child.death.empty()) {
      fault = child.death + (child.crashIn.empty() ? "" : " in " + child.crashIn);
    } else if (o.status == DCAFFT_OK) {
      if (o.output != clean.outcome.output || files != cleanFiles) {
        if (CarriesOn(c.format)) {
          otherOutput.push_back(n);
          continue;
        }
        fault = "succeeded with other output";
      }
    } else if (CarriedOn(c.format, o.status, o.message)) {
      otherOutput.push_back(n);
      continue;
    } else if (c.cold && o.status == DCAFFT_ERR_MODULE) {
      // The loader that runs out of memory loading the module says so in
      // its own words, or as a file it cannot find: a module that cannot
      // be loaded, tried again by the next call.
    } else if (o.status != DCAFFT_ERR_NOMEM) {
      fault = std::string("status ") + dcafft_status_name(o.status) + ": " + o.message;
    } else if (o.message != "out of memory") {
      fault = "out of memory as \"" + o.message + "\"";
    } else if (!files.empty() && !(c.format == "png" && CompletePictures(files, cleanFiles))) {
      fault = "left " + files.begin()->first;
    }
    if (fault.empty() && o.live - o.liveThirdParty > cached)
      fault = "left " + std::to_string(o.live - o.liveThirdParty - cached) + " blocks allocated";
    if (fault.empty() && o.liveThirdParty > 0) kept.push_back(n);
    if (fault.empty() && !Listing(tmp_.path()).empty()) fault = "left " + *Listing(tmp_.path()).begin() + " in TMPDIR";
    if (fault.empty() && n == count + 1 && o.refused != 0) fault = "more allocations than counted";
    if (!fault.empty()) {
      for (const auto& entry : fs::directory_iterator(tmp_.path())) fs::remove_all(entry.path());
      if (++faults <= 20) ADD_FAILURE() << CaseName(c) << ": allocation " << n << " of " << count << ": " << fault;
    }
  }
  RecordProperty("allocations", std::to_string(count));
  RecordProperty("runs", std::to_string(runs));
  for (const auto& [library, ns] : excluded) {
    std::cout << CaseName(c) << ": left out " << ns.size() << " runs that crashed in " << library << " (allocation "
              << Listed(ns) << " of " << count << ")\n";
    RecordProperty("crashed_in_" + library, std::to_string(ns.size()));
  }
  if (!otherOutput.empty()) {
    std::cout << CaseName(c) << ": " << otherOutput.size() << " runs ended with other output or another error, a "
              << "library not ours carrying on after a failure (allocation " << Listed(otherOutput) << " of " << count << ")\n";
    RecordProperty("other_output", std::to_string(otherOutput.size()));
  }
  if (!kept.empty()) {
    std::cout << CaseName(c) << ": " << kept.size() << " runs where a library not ours kept blocks it allocated "
              << "(allocation " << Listed(kept) << " of " << count << ")\n";
    RecordProperty("kept_by_third_party", std::to_string(kept.size()));
  }
  EXPECT_EQ(faults, 0) << "of " << runs << " runs over " << count << " allocations";
}

// Every open with every output for text; for the other formats each open
// and each output once (path to callback, pipe to file, memory to memory),
// and for every format a cold start and a transient run.
std::vector<LibraryCase> LibraryCases() {
  std::vector<std::string> formats;
  for (const char* const* f = dcafft_formats(); *f != nullptr; ++f) formats.emplace_back(*f);
  formats.emplace_back("reflow");
  std::vector<LibraryCase> cases;
  for (const std::string& format : formats) {
    const bool pages = format == "png";  // pictures are made as files only
    for (const Open open : {Open::kPath, Open::kPipe, Open::kMemory})
      for (const Output output : {Output::kCallback, Output::kMemory, Output::kFile}) {
        const bool diagonal = (open == Open::kPath && output == Output::kCallback) ||
                              (open == Open::kPipe && output == Output::kFile) ||
                              (open == Open::kMemory && output == Output::kMemory);
        if (pages ? output == Output::kFile : format == "text" || diagonal)
          cases.push_back({format, open, output, false, true});
      }
    cases.push_back({format, Open::kPath, pages ? Output::kFile : Output::kMemory, true, true});
    cases.push_back({format, Open::kPath, Output::kFile, false, false});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Formats, LibraryAllocationFailure, ::testing::ValuesIn(LibraryCases()),
                         [](const ::testing::TestParamInfo<LibraryCase>& info) { return CaseName(info.param); });

// ---------------------------------------------------------------------------
// The command, a fresh process for every N: its exit status is 0 with the
// output of an untroubled run, or 1 with "out of memory" on standard error
// and nothing left in the output folder or TMPDIR.

struct CommandCase {
  std::string format;
  bool persistent;
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.format << (c.persistent ? "" : " transient"); }

struct CommandRun {
  int exitStatus = -1;  // 128 + N for a signal
  std::string error;    // standard error
  long allocations = 0;
  std::string crashIn;  // the library it crashed in, where it told
};

class CommandAllocationFailure : public AllocationFailureTest,
                                 public ::testing::WithParamInterface<CommandCase> {
 protected:
  CommandRun Command(long n) {
    const fs::path countFile = tmp_.path().parent_path() / (tmp_.path().filename().string() + ".count");
    const fs::path errorFile = tmp_.path().parent_path() / (tmp_.path().filename().string() + ".err");
    const fs::path crashFile = tmp_.path().parent_path() / (tmp_.path().filename().string() + ".crash");
    const std::string format = GetParam().format == "reflow" ? "text" : GetParam().format;
    const std::string output = (out_.path() / ("report" + std::string(dcafft_format_extension(format.c_str())))).string();
    const pid_t pid = fork();
    if (pid == 0) {
      const int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, 2);
      setenv("LD_PRELOAD", kInterposer.c_str(), 1);
      // Under AddressSanitizer: the interposer ahead of its runtime, and no
      // leak check at the command's exit, where the loader's blocks for the
      // module, made through the interposer, read as leaks (the library's
      // own are counted by the interposer in the tests above).
      const char* asan = std::getenv("ASAN_OPTIONS");
      setenv("ASAN_OPTIONS",
             (std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0:detect_leaks=0").c_str(), 1);
      setenv("ALLOC_FAIL_AT", std::to_string(n).c_str(), 1);
      setenv("ALLOC_FAIL_COUNT", countFile.c_str(), 1);
      setenv("ALLOC_FAIL_CRASH", crashFile.c_str(), 1);
      if (!GetParam().persistent) setenv("ALLOC_FAIL_TRANSIENT", "1", 1);
      alarm(kHangSeconds);
      std::vector<const char*> argv = {kCommand.c_str(), "--to", format.c_str(), "-o", output.c_str()};
      if (GetParam().format == "reflow") argv.push_back("--reflow");
      if (GetParam().format == "png") argv.insert(argv.end(), {"--dpi", "24"});
      argv.push_back(kDocument.c_str());
      argv.push_back(nullptr);
      execv(kCommand.c_str(), const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    CommandRun run;
    run.exitStatus = WIFSIGNALED(wstatus) ? 128 + WTERMSIG(wstatus) : WEXITSTATUS(wstatus);
    run.error = Slurp(errorFile);
    run.allocations = std::atol(Slurp(countFile).c_str());
    if (const std::string crash = Slurp(crashFile); crash.rfind("crashed in ", 0) == 0) run.crashIn = crash.substr(11);
    fs::remove(errorFile);
    fs::remove(countFile);
    fs::remove(crashFile);
    return run;
  }
};

TEST_P(CommandAllocationFailure, FailsCleanlyOrSucceedsAtEveryAllocation) {
  const CommandRun clean = Command(0);
  ASSERT_EQ(clean.exitStatus, 0) << clean.error;
  const std::map<std::string, std::string> cleanFiles = TakeOutputs(out_.path());
  ASSERT_FALSE(cleanFiles.empty());
  const long count = clean.allocations;
  ASSERT_GT(count, 0);
  int faults = 0;
  long runs = 0;
  std::map<std::string, std::vector<long>> excluded;  // by library, the N at which it crashed
  std::vector<long> otherOutput;  // the N at which a library not ours carried on and the output differs
  for (const long n : Sample(count, 40, 20, 40)) {
    const CommandRun run = Command(n);
    ++runs;
    const std::map<std::string, std::string> files = TakeOutputs(out_.path());
    std::string fault;
    // AddressSanitizer's runtime ends the process when a thread it starts
    // cannot learn its stack (pthread_getattr_np allocates).
    if (run.error.find("AddressSanitizer: CHECK failed") != std::string::npos) {
      excluded["AddressSanitizer's runtime"].push_back(n);
      for (const auto& entry : fs::directory_iterator(tmp_.path())) fs::remove_all(entry.path());
      continue;
    }
    if (run.exitStatus > 128 && ThirdParty(run.crashIn)) {
      excluded[run.crashIn].push_back(n);
      for (const auto& entry : fs::directory_iterator(tmp_.path())) fs::remove_all(entry.path());
      continue;
    }
    if (run.exitStatus == 0) {
      if (files != cleanFiles && CarriesOn(GetParam().format)) {
        otherOutput.push_back(n);
        continue;
      }
      if (files != cleanFiles) fault = "succeeded with other output";
    } else if (run.exitStatus != 1) {
      fault = "exit status " + std::to_string(run.exitStatus) + ": " + run.error;
    } else if (run.error.find("out of memory") == std::string::npos &&
               run.error.find("cannot load the module") == std::string::npos &&
               run.error.find("cannot start a thread") == std::string::npos) {
      fault = "failed without saying out of memory: " + run.error;
    } else if (!files.empty() && !CompletePictures(files, cleanFiles)) {
      // Memory that runs out after an output took its name fails the run
      // and leaves the output, which is complete.
      fault = "left " + files.begin()->first;
    }
    if (!run.crashIn.empty() && !fault.empty()) fault += " (in " + run.crashIn + ")";
    if (fault.empty() && !Listing(tmp_.path()).empty()) fault = "left " + *Listing(tmp_.path()).begin() + " in TMPDIR";
    if (!fault.empty()) {
      for (const auto& entry : fs::directory_iterator(tmp_.path())) fs::remove_all(entry.path());
      if (++faults <= 20) ADD_FAILURE() << "allocation " << n << " of " << count << ": " << fault;
    }
  }
  RecordProperty("allocations", std::to_string(count));
  RecordProperty("runs", std::to_string(runs));
  for (const auto& [library, ns] : excluded) {
    std::cout << GetParam().format << ": left out " << ns.size() << " runs that crashed in " << library
              << " (allocation " << Listed(ns) << " of " << count << ")\n";
    RecordProperty("crashed_in_" + library, std::to_string(ns.size()));
  }
  if (!otherOutput.empty()) {
    std::cout << GetParam().format << ": " << otherOutput.size() << " runs succeeded with other output, a library "
              << "not ours carrying on after a failure (allocation " << Listed(otherOutput) << " of " << count << ")\n";
    RecordProperty("other_output", std::to_string(otherOutput.size()));
  }
  EXPECT_EQ(faults, 0) << "of " << runs << " runs over " << count << " allocations";
}

std::vector<CommandCase> CommandCases() {
  std::vector<CommandCase> cases;
  for (const char* const* f = dcafft_formats(); *f != nullptr; ++f) cases.push_back({*f, true});
  cases.push_back({"reflow", true});
  cases.push_back({"text", false});
  cases.push_back({"pdf", false});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Formats, CommandAllocationFailure, ::testing::ValuesIn(CommandCases()),
                         [](const ::testing::TestParamInfo<CommandCase>& info) {
                           return info.param.format + (info.param.persistent ? "" : "_transient");
                         });

// The interposer itself: operator new and malloc are both counted, once.
TEST_F(AllocationFailureTest, RefusesMallocAndOperatorNewAlike) {
  const Controls& alloc = Interposer();
  alloc.arm(1, 1);
  void* p = std::malloc(16);
  alloc.disarm();
  EXPECT_EQ(p, nullptr);
  alloc.arm(1, 1);
  bool threw = false;
  try {
    ::operator delete(::operator new(4));  // a new-expression may be elided
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  alloc.disarm();
  EXPECT_TRUE(threw);
  alloc.arm(0, 1);
  ::operator delete(::operator new(4));
  EXPECT_EQ(alloc.disarm(), 1);
  alloc.arm(2, 0);  // transient: only the second
  void* a = std::malloc(8);
  void* b = std::malloc(8);
  void* d = std::malloc(8);
  alloc.disarm();
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_NE(d, nullptr);
  std::free(a);
  std::free(d);
  EXPECT_EQ(alloc.live(), 0);
}

}  // namespace
