// Preloaded by the allocation-failure tests: counts the allocations made
// while armed and fails the N-th, and with "persistent" every one after it.
//
// Over malloc, calloc, realloc, posix_memalign, aligned_alloc, memalign,
// valloc, pvalloc and every operator new (and delete, to see blocks go).  libstdc++'s operator new calls
// malloc through the PLT, so the malloc here sees it too; the sanitizers'
// runtimes have an operator new of their own that does not, hence the one
// here, which counts once and forwards to the next (a nested malloc is not
// counted again).
//
// A test driver arms it around the call under test, through dlsym:
//   alloc_fail_arm(n, persistent)   count from here; fail the n-th (n 0: fail none)
//   alloc_fail_disarm()             stop; the number of allocations seen
//   alloc_fail_failed()             how many were refused since armed
//   alloc_fail_live()               blocks allocated while armed and not yet freed,
//                                   -1 when there were more than it can follow
// A program run whole (the command) is armed from the environment, just
// before its main function (the loader's and the libraries' start-up are
// not counted):
//   ALLOC_FAIL_AT=N  ALLOC_FAIL_TRANSIENT=1  ALLOC_FAIL_COUNT=FILE (the count
//   seen, written at exit)  ALLOC_FAIL_CRASH=FILE (where a crash was, as
//   alloc_fail_catch_crashes tells it)
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <ucontext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <new>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using MallocFn = void* (*)(size_t);
using CallocFn = void* (*)(size_t, size_t);
using ReallocFn = void* (*)(void*, size_t);
using FreeFn = void (*)(void*);
using MemalignFn = void* (*)(size_t, size_t);
using PosixMemalignFn = int (*)(void**, size_t, size_t);
using NewFn = void* (*)(size_t);
using NewAlignedFn = void* (*)(size_t, std::align_val_t);

MallocFn nextMalloc;
CallocFn nextCalloc;
ReallocFn nextRealloc;
FreeFn nextFree;
MemalignFn nextMemalign;
MemalignFn nextAlignedAlloc;
PosixMemalignFn nextPosixMemalign;
MallocFn nextValloc;
MallocFn nextPvalloc;

// What dlsym allocates before the real calloc is known.
alignas(64) char bootstrap[1 << 16];
size_t bootstrapUsed;
bool InBootstrap(const void* p) {
  return static_cast<const char*>(p) >= bootstrap && static_cast<const char*>(p) < bootstrap + sizeof bootstrap;
}
void* BootstrapAlloc(size_t size) {
  size = (size + 63) & ~size_t{63};
  if (bootstrapUsed + size > sizeof bootstrap) return nullptr;
  void* p = bootstrap + bootstrapUsed;
  bootstrapUsed += size;
  return p;
}

std::atomic<bool> armed{false};
std::atomic<bool> persistent{true};
std::atomic<long> seen{0};
std::atomic<long> failAt{0};
std::atomic<long> refused{0};

// Inside our operator new: its malloc is the same allocation.
thread_local int nested __attribute__((tls_model("initial-exec")));

// The blocks allocated while armed, by address (open addressing, removed
// blocks marked), to tell what a failed call left behind.
constexpr size_t kSlots = size_t{1} << 18;
constexpr uintptr_t kRemoved = 1;
uintptr_t slots[kSlots];
uint32_t usedList[kSlots / 2 + 1];  // the slots taken since armed, to clear only those
void* callers[kSlots];  // who allocated each, for alloc_fail_print_live
// The frames above each block the C library allocated, and with
// ALLOC_FAIL_FRAMES set when armed above every block.
constexpr int kFrames = 6;
void* (*frames)[kFrames];
bool keepFrames;
std::atomic_flag tableLock = ATOMIC_FLAG_INIT;
long liveCount, usedSlots;
bool overflowed;

struct TableGuard {
  TableGuard() {
    while (tableLock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~TableGuard() { tableLock.clear(std::memory_order_release); }
};

size_t SlotOf(uintptr_t key) { return (key >> 4) * 0x9E3779B97F4A7C15ull >> 46; }

// Whether caller is in the C library (strdup, fopen...), whose blocks are
// told by the frames above.
bool FromCLibrary(void* caller) {
  static uintptr_t begin, end;
  if (begin == 0) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&strdup), &info) == 0) return false;
    begin = reinterpret_cast<uintptr_t>(info.dli_fbase);
    end = begin + (uintptr_t{1} << 21);  // its text, roughly: enough to tell strdup's callers
  }
  const auto at = reinterpret_cast<uintptr_t>(caller);
  return at >= begin && at < end;
}

// The text of the C++ runtime and of the program, which defines and
// exports some of the runtime's templates (std::string's growth) that the
// runtime then calls instead of its own: a block allocated in either is
// told by the frames above too, as the C library's are.
struct Text {
  uintptr_t begin = 0, end = 0;
  bool Holds(void* at) const {
    const auto a = reinterpret_cast<uintptr_t>(at);
    return a >= begin && a < end;
  }
};
Text cxxRuntimeText, programText;

int NoteText(dl_phdr_info* info, size_t, void*) {
  const bool program = info->dlpi_name == nullptr || info->dlpi_name[0] == '\0';
  Text* text = program ? (programText.end == 0 ? &programText : nullptr)
               : strstr(info->dlpi_name, "libstdc++") != nullptr ? &cxxRuntimeText : nullptr;
  if (text == nullptr) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& h = info->dlpi_phdr[i];
    if (h.p_type != PT_LOAD || (h.p_flags & PF_X) == 0) continue;
    text->begin = info->dlpi_addr + h.p_vaddr;
    text->end = text->begin + h.p_memsz;
  }
  return 0;
}

bool FromRuntime(void* caller) {
  return FromCLibrary(caller) || cxxRuntimeText.Holds(caller) || programText.Holds(caller);
}

// Whether a frame is the C or C++ runtime's, a sanitizer's or this
// interposer's: passed over when telling who allocated a block.
bool RuntimeFrame(const Dl_info& info) {
  const char* name = strrchr(info.dli_fname, '/');
  name = name != nullptr ? name + 1 : info.dli_fname;
  return strncmp(name, "libc.so", 7) == 0 || strncmp(name, "libstdc++", 9) == 0 ||
         strncmp(name, "libasan", 7) == 0 || strncmp(name, "libubsan", 8) == 0 ||
         strstr(name, "alloc_fail") != nullptr ||
         (info.dli_sname != nullptr && (strncmp(info.dli_sname, "_ZNSt", 5) == 0 ||
                                        strncmp(info.dli_sname, "_ZNKSt", 6) == 0 ||
                                        strncmp(info.dli_sname, "_ZSt", 4) == 0));
}

void Remember(void* p, void* caller) {
  if (p == nullptr) return;
  TableGuard guard;
  if (overflowed) return;
  if (usedSlots > static_cast<long>(kSlots / 2)) {
    overflowed = true;
    return;
  }
  const uintptr_t key = reinterpret_cast<uintptr_t>(p);
  for (size_t i = SlotOf(key);; i = (i + 1) & (kSlots - 1)) {
    if (slots[i] == 0 || slots[i] == kRemoved) {
      if (slots[i] == 0) usedList[usedSlots++] = static_cast<uint32_t>(i);
      slots[i] = key;
      callers[i] = caller;
      if (frames != nullptr && (keepFrames || FromRuntime(caller))) {
        ++nested;
        backtrace(frames[i], kFrames);
        --nested;
      }
      ++liveCount;
      return;
    }
  }
}

void Forget(void* p) {
  if (p == nullptr || liveCount == 0) return;
  TableGuard guard;
  const uintptr_t key = reinterpret_cast<uintptr_t>(p);
  for (size_t i = SlotOf(key); slots[i] != 0; i = (i + 1) & (kSlots - 1)) {
    if (slots[i] == key) {
      slots[i] = kRemoved;
      --liveCount;
      return;
    }
  }
}

// The next allocator's entry points; while dlsym looks them up, its own
// allocations come from the bootstrap block.
void Resolve() {
  static bool resolving;
  if (resolving || nextFree != nullptr) return;
  resolving = true;
  nextMalloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
  nextCalloc = reinterpret_cast<CallocFn>(dlsym(RTLD_NEXT, "calloc"));
  nextRealloc = reinterpret_cast<ReallocFn>(dlsym(RTLD_NEXT, "realloc"));
  nextMemalign = reinterpret_cast<MemalignFn>(dlsym(RTLD_NEXT, "memalign"));
  nextAlignedAlloc = reinterpret_cast<MemalignFn>(dlsym(RTLD_NEXT, "aligned_alloc"));
  nextPosixMemalign = reinterpret_cast<PosixMemalignFn>(dlsym(RTLD_NEXT, "posix_memalign"));
  nextValloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "valloc"));
  nextPvalloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "pvalloc"));
  nextFree = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "free"));
  resolving = false;
}

constexpr long kRefusalsForHang = 1000000;

// Whether this allocation is the one to refuse.  Counted only while armed
// and outside our operator new's own malloc.
bool Refuse() {
  if (!armed.load(std::memory_order_relaxed) || nested > 0) return false;
  const long n = seen.fetch_add(1, std::memory_order_relaxed) + 1;
  const long at = failAt.load(std::memory_order_relaxed);
  if (at == 0 || n < at || (n > at && !persistent.load(std::memory_order_relaxed))) return false;
  // Code that retries for ever on a null hangs: told at once, as a hang
  // (SIGALRM), rather than after the test's time limit.
  if (refused.fetch_add(1, std::memory_order_relaxed) + 1 == kRefusalsForHang) raise(SIGALRM);
  return true;
}

#define Track(p) TrackFor(p, __builtin_return_address(0))
void* TrackFor(void* p, void* caller) {
  if (p != nullptr && nested == 0 && armed.load(std::memory_order_relaxed)) Remember(p, caller);
  return p;
}

void* Refused() {
  errno = ENOMEM;
  return nullptr;
}

template <typename Next>
__attribute__((always_inline)) inline void* NewOf(Next next) {
  if (Refuse()) throw std::bad_alloc();
  ++nested;
  void* p;
  try {
    p = next();
  } catch (...) {
    --nested;
    throw;
  }
  --nested;
  return Track(p);  // once, not again for its nested malloc
}

template <typename Next>
__attribute__((always_inline)) inline void* NothrowNewOf(Next next) noexcept {
  if (Refuse()) return nullptr;
  ++nested;
  void* p = next();
  --nested;
  return Track(p);
}

template <typename Fn>
Fn NextSymbol(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

EXPORT void* malloc(size_t size) {
  Resolve();
  if (nextFree == nullptr) return BootstrapAlloc(size);
  if (Refuse()) return Refused();
  return Track(nextMalloc(size));
}

EXPORT void* calloc(size_t count, size_t size) {
  Resolve();
  if (nextFree == nullptr) return BootstrapAlloc(count * size);  // static storage is zeroed
  if (Refuse()) return Refused();
  return Track(nextCalloc(count, size));
}

EXPORT void free(void* p) {
  if (p == nullptr || InBootstrap(p)) return;
  Forget(p);
  Resolve();
  nextFree(p);
}

EXPORT void* realloc(void* p, size_t size) {
  Resolve();
  if (InBootstrap(p) || nextFree == nullptr) {
    void* moved = nextFree == nullptr ? BootstrapAlloc(size) : malloc(size);
    if (moved != nullptr && p != nullptr) memcpy(moved, p, size);
    return moved;
  }
  if (p != nullptr && size == 0) {  // a free
    Forget(p);
    return nextRealloc(p, size);
  }
  if (Refuse()) return Refused();
  void* moved = nextRealloc(p, size);
  if (moved != nullptr) {
    Forget(p);
    TrackFor(moved, __builtin_return_address(0));
  }
  return moved;
}

EXPORT int posix_memalign(void** out, size_t alignment, size_t size) {
  Resolve();
  if (Refuse()) return ENOMEM;
  const int status = nextPosixMemalign(out, alignment, size);
  if (status == 0) Track(*out);
  return status;
}

EXPORT void* aligned_alloc(size_t alignment, size_t size) {
  Resolve();
  if (Refuse()) return Refused();
  return Track(nextAlignedAlloc(alignment, size));
}

EXPORT void* memalign(size_t alignment, size_t size) {
  Resolve();
  if (Refuse()) return Refused();
  return Track(nextMemalign(alignment, size));
}

EXPORT void* valloc(size_t size) {
  Resolve();
  if (Refuse()) return Refused();
  return Track(nextValloc(size));
}

EXPORT void* pvalloc(size_t size) {
  Resolve();
  if (Refuse()) return Refused();
  return Track(nextPvalloc(size));
}

// Every operator new, forwarding to the next one (libstdc++'s, or a
// sanitizer's), so that each delete meets the allocator of its new.
void* operator new(size_t size) {
  static const auto next = NextSymbol<NewFn>("_Znwm");
  return NewOf([&] { return next(size); });
}
void* operator new[](size_t size) {
  static const auto next = NextSymbol<NewFn>("_Znam");
  return NewOf([&] { return next(size); });
}
void* operator new(size_t size, std::align_val_t align) {
  static const auto next = NextSymbol<NewAlignedFn>("_ZnwmSt11align_val_t");
  return NewOf([&] { return next(size, align); });
}
void* operator new[](size_t size, std::align_val_t align) {
  static const auto next = NextSymbol<NewAlignedFn>("_ZnamSt11align_val_t");
  return NewOf([&] { return next(size, align); });
}
void* operator new(size_t size, const std::nothrow_t& tag) noexcept {
  using Fn = void* (*)(size_t, const std::nothrow_t&) noexcept;
  static const auto next = NextSymbol<Fn>("_ZnwmRKSt9nothrow_t");
  return NothrowNewOf([&] { return next(size, tag); });
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
  using Fn = void* (*)(size_t, const std::nothrow_t&) noexcept;
  static const auto next = NextSymbol<Fn>("_ZnamRKSt9nothrow_t");
  return NothrowNewOf([&] { return next(size, tag); });
}
void* operator new(size_t size, std::align_val_t align, const std::nothrow_t& tag) noexcept {
  using Fn = void* (*)(size_t, std::align_val_t, const std::nothrow_t&) noexcept;
  static const auto next = NextSymbol<Fn>("_ZnwmSt11align_val_tRKSt9nothrow_t");
  return NothrowNewOf([&] { return next(size, align, tag); });
}
void* operator new[](size_t size, std::align_val_t align, const std::nothrow_t& tag) noexcept {
  using Fn = void* (*)(size_t, std::align_val_t, const std::nothrow_t&) noexcept;
  static const auto next = NextSymbol<Fn>("_ZnamSt11align_val_tRKSt9nothrow_t");
  return NothrowNewOf([&] { return next(size, align, tag); });
}

// And every operator delete, which in the sanitizers' runtimes does not
// call free either: the block is forgotten, then given to the next.
#define DCAFFT_DELETE(signature, mangled, ...)                                   \
  void operator delete signature noexcept {                                      \
    using Fn = void (*) signature;                                               \
    static const auto next = NextSymbol<Fn>(mangled);                            \
    Forget(p);                                                                   \
    next(__VA_ARGS__);                                                           \
  }
#define DCAFFT_DELETE_ARRAY(signature, mangled, ...)                             \
  void operator delete[] signature noexcept {                                    \
    using Fn = void (*) signature;                                               \
    static const auto next = NextSymbol<Fn>(mangled);                            \
    Forget(p);                                                                   \
    next(__VA_ARGS__);                                                           \
  }
DCAFFT_DELETE((void* p), "_ZdlPv", p)
DCAFFT_DELETE((void* p, size_t size), "_ZdlPvm", p, size)
DCAFFT_DELETE((void* p, std::align_val_t align), "_ZdlPvSt11align_val_t", p, align)
DCAFFT_DELETE((void* p, size_t size, std::align_val_t align), "_ZdlPvmSt11align_val_t", p, size, align)
DCAFFT_DELETE((void* p, const std::nothrow_t& tag), "_ZdlPvRKSt9nothrow_t", p, tag)
DCAFFT_DELETE_ARRAY((void* p), "_ZdaPv", p)
DCAFFT_DELETE_ARRAY((void* p, size_t size), "_ZdaPvm", p, size)
DCAFFT_DELETE_ARRAY((void* p, std::align_val_t align), "_ZdaPvSt11align_val_t", p, align)
DCAFFT_DELETE_ARRAY((void* p, size_t size, std::align_val_t align), "_ZdaPvmSt11align_val_t", p, size, align)
DCAFFT_DELETE_ARRAY((void* p, const std::nothrow_t& tag), "_ZdaPvRKSt9nothrow_t", p, tag)
#undef DCAFFT_DELETE
#undef DCAFFT_DELETE_ARRAY

EXPORT void alloc_fail_arm(long n, int isPersistent) {
  {
    TableGuard guard;
    for (long i = 0; i < usedSlots; ++i) slots[usedList[i]] = 0;
    liveCount = usedSlots = 0;
    overflowed = false;
    keepFrames = getenv("ALLOC_FAIL_FRAMES") != nullptr;
    if (frames == nullptr) {
      dl_iterate_phdr(NoteText, nullptr);
      void* first;
      backtrace(&first, 1);  // loads the unwinder now
      frames = static_cast<void* (*)[kFrames]>(mmap(nullptr, sizeof(void*) * kFrames * kSlots,
                                                     PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    }
  }
  seen.store(0);
  refused.store(0);
  failAt.store(n);
  persistent.store(isPersistent != 0);
  armed.store(true);
}

EXPORT long alloc_fail_disarm(void) {
  armed.store(false);
  return seen.load();
}

EXPORT long alloc_fail_failed(void) { return refused.load(); }

EXPORT long alloc_fail_live(void) {
  TableGuard guard;
  return overflowed ? -1 : liveCount;
}

// The live blocks that a library whose name begins with one of prefixes
// (a list ending with null) allocated itself: its own leaks or caches.
EXPORT long alloc_fail_live_from(const char* const* prefixes) {
  TableGuard guard;
  if (overflowed) return -1;
  long n = 0;
  for (size_t i = 0; i < kSlots; ++i) {
    if (slots[i] == 0 || slots[i] == kRemoved) continue;
    Dl_info info{};
    if (dladdr(callers[i], &info) == 0 || info.dli_fname == nullptr) continue;
    const char* name = strrchr(info.dli_fname, '/');
    name = name != nullptr ? name + 1 : info.dli_fname;
    // A block of the C or C++ runtime's (strdup, fopen, a string's growth)
    // goes by its caller's.
    if (RuntimeFrame(info) && frames != nullptr) {
      for (int f = 0; f < kFrames; ++f) {
        Dl_info outer{};
        if (dladdr(frames[i][f], &outer) == 0 || outer.dli_fname == nullptr || RuntimeFrame(outer)) continue;
        const char* outerName = strrchr(outer.dli_fname, '/');
        name = outerName != nullptr ? outerName + 1 : outer.dli_fname;
        break;
      }
    }
    for (const char* const* p = prefixes; *p != nullptr; ++p)
      if (strncmp(name, *p, strlen(*p)) == 0) {
        ++n;
        break;
      }
  }
  return n;
}

// Where each block still live was allocated, on standard error.
EXPORT void alloc_fail_print_live(void) {
  TableGuard guard;
  for (size_t i = 0; i < kSlots; ++i) {
    if (slots[i] == 0 || slots[i] == kRemoved) continue;
    Dl_info info{};
    dladdr(callers[i], &info);
    fprintf(stderr, "live %p from %s+%#lx (%s)\n", reinterpret_cast<void*>(slots[i]),
            info.dli_fname ? info.dli_fname : "?",
            static_cast<unsigned long>(static_cast<char*>(callers[i]) - static_cast<char*>(info.dli_fbase)),
            info.dli_sname ? info.dli_sname : "?");
    if (keepFrames) backtrace_symbols_fd(frames[i], kFrames, 2);
  }
}

// A crash (or a hang, SIGALRM) shows where on standard error, and tells reportFd the library
// of the innermost frame that is not the C or C++ runtime's, as "crashed
// in NAME": the test tells a third party's crash from ours by it.
namespace {

int reportFd = -1;

// Whether at is in an executable mapping, from /proc/self/maps, with only
// what a signal handler may call.
bool Executable(uintptr_t at) {
  static char maps[1 << 18];
  const int fd = open("/proc/self/maps", O_RDONLY);
  if (fd < 0) return true;
  size_t size = 0;
  for (ssize_t n; size < sizeof maps - 1 && (n = read(fd, maps + size, sizeof maps - 1 - size)) > 0;)
    size += static_cast<size_t>(n);
  close(fd);
  maps[size] = '\0';
  for (char* line = maps; *line != '\0';) {
    char* end;
    const uintptr_t from = strtoul(line, &end, 16);
    const uintptr_t to = strtoul(end + 1, &end, 16);
    if (at >= from && at < to) return end[3] == 'x';
    line = strchr(line, '\n');
    if (line == nullptr) break;
    ++line;
  }
  return false;
}

// The library of the frame at, unless it is the C or C++ runtime's (or
// ours): null then.
const char* CrashedIn(void* at) {
  Dl_info info{};
  if (dladdr(at, &info) == 0 || info.dli_fname == nullptr) return nullptr;
  const char* name = strrchr(info.dli_fname, '/');
  name = name != nullptr ? name + 1 : info.dli_fname;
  for (const char* skip : {"libc.so", "ld-linux", "libstdc++", "libgcc_s", "libasan", "libubsan", "alloc_fail"})
    if (strstr(name, skip) != nullptr) return nullptr;
  return name;
}

void Report(const char* name) {
  if (write(reportFd, "crashed in ", 11) >= 0 && write(reportFd, name, strlen(name)) >= 0) {
  }
}

void ShowCrash(int signal, siginfo_t*, void* context) {
  ++nested;  // nothing counted from here
  void* frames[64];
  const auto& registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
  frames[0] = reinterpret_cast<void*>(registers[REG_RIP]);
  // A call through a bad pointer: the caller is the return address on top
  // of the stack.  The faulting instruction comes first, as the unwinder
  // may stop short at it.
  if (!Executable(static_cast<uintptr_t>(registers[REG_RIP])))
    frames[0] = *reinterpret_cast<void**>(registers[REG_RSP]);
  // Told before unwinding, which a jump to an unmapped address can fault
  // in (the unwinder reads the code there for a signal frame), ending the
  // process unreported.
  const char* name = reportFd >= 0 ? CrashedIn(frames[0]) : nullptr;
  bool reported = name != nullptr;
  if (reported) Report(name);
  const int n = backtrace(frames + 1, 63) + 1;
  backtrace_symbols_fd(frames, n, 2);
  for (int i = 1; i < n && reportFd >= 0 && !reported; ++i)
    if ((name = CrashedIn(frames[i])) != nullptr) {
      Report(name);
      reported = true;
    }
  ::signal(signal, SIG_DFL);
  raise(signal);
}

}  // namespace

EXPORT void alloc_fail_catch_crashes(int fd) {
  // The unwinder is loaded by the first backtrace: a caller that can
  // afford it calls backtrace once first, so that the handler need not
  // (the command does not: the loader's blocks for it would be leaks to
  // LeakSanitizer at its exit).
  reportFd = fd;
  struct sigaction crashed {};
  crashed.sa_sigaction = ShowCrash;
  crashed.sa_flags = SA_SIGINFO;
  for (const int crash : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGALRM}) sigaction(crash, &crashed, nullptr);
}

// The command: armed from the environment just before main.
namespace {

using MainFn = int (*)(int, char**, char**);
MainFn realMain;
char countFile[4096];

void WriteCount() {
  const long n = alloc_fail_disarm();
  if (countFile[0] == '\0') return;
  const int fd = open(countFile, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return;
  char text[32];
  const int length = snprintf(text, sizeof text, "%ld\n", n);
  if (write(fd, text, static_cast<size_t>(length)) < 0) {
  }
  close(fd);
}

int ArmedMain(int argc, char** argv, char** envp) {
  const char* at = getenv("ALLOC_FAIL_AT");
  if (at != nullptr) {
    const char* file = getenv("ALLOC_FAIL_COUNT");
    if (file != nullptr && strlen(file) < sizeof countFile) strcpy(countFile, file);
    const char* transient = getenv("ALLOC_FAIL_TRANSIENT");
    if (const char* crashes = getenv("ALLOC_FAIL_CRASH"))
      alloc_fail_catch_crashes(open(crashes, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    atexit(WriteCount);  // before arming: atexit may allocate
    alloc_fail_arm(atol(at), transient == nullptr || strcmp(transient, "1") != 0);
  }
  return realMain(argc, argv, envp);
}

}  // namespace

using StartMainFn = int (*)(MainFn, int, char**, void (*)(), void (*)(), void (*)(), void*);

EXPORT int __libc_start_main(MainFn main, int argc, char** argv, void (*init)(), void (*fini)(),
                             void (*rtldFini)(), void* stackEnd) {
  static auto next = reinterpret_cast<StartMainFn>(dlvsym(RTLD_NEXT, "__libc_start_main", "GLIBC_2.34"));
  if (next == nullptr) next = NextSymbol<StartMainFn>("__libc_start_main");
  realMain = main;
  return next(ArmedMain, argc, argv, init, fini, rtldFini, stackEnd);
}
