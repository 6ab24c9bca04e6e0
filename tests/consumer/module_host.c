/* A host of the filter module written in C from the installed headers
 * alone, as their comments tell one to write it, and built with every
 * warning an error: it loads the module with dlopen, takes the entry points
 * through the typed routine table, sets the read buffer through the host
 * utility library, reads a small document stopping at every line end,
 * resumes after each stop in a fresh instance from the saved state block,
 * and checks every routine call against the calls expected.
 *
 * module_host MODULE    MODULE: the installed libdcafft.so.0
 * Exits 0 when every check holds, 1 otherwise (each failure on stderr). */
#define _POSIX_C_SOURCE 200809L

#include <dcafft/filter_api.h>
#include <dcafft/host_libraries.h>
#include <dlfcn.h>
#include <pthread.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

_Static_assert(sizeof(VwRtnTable) == VW_RTN_TABLE_SLOTS * sizeof(void*), "a slot a member");
_Static_assert(sizeof(VwRtnTableSlots) == sizeof(VwRtnTable), "the union adds nothing");
_Static_assert(offsetof(VwRtnTable, setSoRtn) == VW_RTN_SETSORTN * sizeof(void*), "slot 13");
_Static_assert(offsetof(VwRtnTable, streamReadRecord) == VW_RTN_STREAMREADRECORD * sizeof(void*),
               "slot 17");
_Static_assert(offsetof(VwRtnTable, doSpecial) == VW_RTN_DOSPECIAL * sizeof(void*), "slot 18");

static int failures;

static void Fail(const char* what) {
  fprintf(stderr, "module_host: %s\n", what);
  ++failures;
}

/* ------------------------------------------------------------------------
 * The document: a tab-stop list, a font, underline on; "AB", a tab, "C",
 * a line end; underline off, "D E", a required space, "F", a paragraph end;
 * "G" and the end of the data. */
static const uint8_t kDocument[] = {
    0x2B, 0xD2, 0x06, 0x01, 0x01, 0x00, 0x05, 0xA1, /* one left stop at 1440 twips */
    0x2B, 0xD1, 0x07, 0x05, 0x00, 0x0B, 0x00, 0x78, 0x00, /* font 11, size value 120 */
    0x2B, 0xD4, 0x04, 0x0A, 0x00, 0x00,                   /* underline on */
    0xC1, 0xC2, 0x05, 0xC3, 0x0D,                         /* A B tab C, line end */
    0x2B, 0xD4, 0x02, 0x0E,                               /* underline off */
    0xC4, 0x40, 0xC5, 0x41, 0xC6, 0x06,                   /* D blank E required-space F */
    0xC7};                                                /* G */

/* A file object over bytes in memory: the HostFile first, as the header
   asks, and the size of every read the module asked for. */
typedef struct MemoryFile {
  HostFile base;
  const uint8_t* bytes;
  uint32_t size;
  uint32_t offset;
  uint32_t wanted; /* what the first read asked for */
  int mixed;       /* a later read asked for another size */
} MemoryFile;

static MemoryFile* Self(HostFile* file) { return (MemoryFile*)file; }

static int32_t MemoryRead(HostFile* file, void* buffer, uint32_t wanted, uint32_t* delivered) {
  MemoryFile* self = Self(file);
  uint32_t count = self->offset < self->size ? self->size - self->offset : 0;
  if (self->wanted == 0) self->wanted = wanted;
  if (wanted != self->wanted) self->mixed = 1;
  if (count > wanted) count = wanted;
  memcpy(buffer, self->bytes + self->offset, count);
  self->offset += count;
  *delivered = count;
  return 0;
}

static int32_t MemorySeek(HostFile* file, uint16_t origin, uint32_t offset) {
  (void)origin;
  Self(file)->offset = offset;
  return 0;
}

static int32_t MemoryTell(HostFile* file, uint32_t* offset) {
  *offset = Self(file)->offset;
  return 0;
}

static int32_t MemoryQuery(HostFile* file, uint32_t what, uint32_t argument) {
  (void)file;
  (void)what;
  (void)argument;
  return 1; /* 32-bit positions: the 64-bit slots stay null */
}

/* A file over the document that stands at offset `at`: the module must
   position it itself. */
static MemoryFile OverDocument(uint32_t at) {
  MemoryFile file = {
      {NULL, MemoryRead, NULL, MemorySeek, MemoryTell, MemoryQuery, NULL, NULL, NULL},
      kDocument, (uint32_t)sizeof kDocument, at, 0, 0};
  return file;
}

/* ------------------------------------------------------------------------
 * Routines that record each call as a line of text. */
#define MAX_CALLS 64
#define CALL_BYTES 48

typedef struct Recorder {
  char calls[MAX_CALLS + 1][CALL_BYTES]; /* the last takes what overflows */
  int count;
  int userLost; /* a routine was handed other user values */
} Recorder;

static int token; /* user2, by address */

static char* Next(void* user1, void* user2) {
  Recorder* r = (Recorder*)user1;
  if (user2 != &token) r->userLost = 1;
  return r->calls[r->count < MAX_CALLS ? r->count++ : MAX_CALLS];
}

static void OnChar(uint16_t code, void* user1, void* user2) {
  snprintf(Next(user1, user2), CALL_BYTES, "Char %02X", (unsigned)code);
}
static void OnSpecial(uint16_t code, void* user1, void* user2) {
  snprintf(Next(user1, user2), CALL_BYTES, "Special %u", (unsigned)code);
}
static void OnFontSize(uint16_t size, void* user1, void* user2) {
  snprintf(Next(user1, user2), CALL_BYTES, "FontSize %u", (unsigned)size);
}
static void OnTabStop(const TabStopDef* stop, void* user1, void* user2) {
  snprintf(Next(user1, user2), CALL_BYTES, "TabStop %d %d %d %d", (int)stop->kind,
           (int)stop->alignChar, (int)stop->leader, (int)stop->stopPosition);
}
static uint16_t OnBreak(uint16_t kind, int32_t zero, void* user1, void* user2) {
  snprintf(Next(user1, user2), CALL_BYTES, "Break %u %d", (unsigned)kind, (int)zero);
  return kind == SO_BREAK_LINE_END ? SO_BREAK_STOP : SO_BREAK_GO_ON;
}
static void OnSectionStart(int32_t a, int32_t b, int32_t c, void* user1, void* user2) {
  snprintf(Next(user1, user2), CALL_BYTES, "SectionStart %d %d %d", (int)a, (int)b, (int)c);
}
static void OnDataEnd(uint16_t value, void* user1, void* user2) {
  snprintf(Next(user1, user2), CALL_BYTES, "DataEnd %u", (unsigned)value);
}
static void OnFontId(uint16_t font, void* user1, void* user2) {
  snprintf(Next(user1, user2), CALL_BYTES, "FontId %u", (unsigned)font);
}
static void OnSpacing(uint16_t first, int32_t twips, int32_t a, int32_t b, void* user1,
                      void* user2) {
  snprintf(Next(user1, user2), CALL_BYTES, "Spacing %u %d %d %d", (unsigned)first, (int)twips,
           (int)a, (int)b);
}
static void OnCharSet(uint32_t set, void* user1, void* user2) {
  snprintf(Next(user1, user2), CALL_BYTES, "CharSet %X", (unsigned)set);
}
static void OnFormat(int32_t kind, int32_t value, int32_t onOff, int32_t first, void* user1,
                     void* user2) {
  snprintf(Next(user1, user2), CALL_BYTES, "Format %d %d %d %d", (int)kind, (int)value, (int)onOff,
           (int)first);
}

/* Every routine under its number.  Each is first taken as its own typedef,
   so that the compiler checks its type, then cast to SoRoutine. */
static void RegisterRoutines(const VwRtnTable* vw, FilterProc* proc) {
  const SoCharRoutine onChar = OnChar;
  const SoSpecialRoutine onSpecial = OnSpecial;
  const SoFontSizeRoutine onFontSize = OnFontSize;
  const SoTabStopRoutine onTabStop = OnTabStop;
  const SoBreakRoutine onBreak = OnBreak;
  const SoSectionStartRoutine onSectionStart = OnSectionStart;
  const SoDataEndRoutine onDataEnd = OnDataEnd;
  const SoFontIdRoutine onFontId = OnFontId;
  const SoSpacingRoutine onSpacing = OnSpacing;
  const SoCharSetRoutine onCharSet = OnCharSet;
  const SoFormatRoutine onFormat = OnFormat;
  vw->setSoRtn(SO_CHAR, (SoRoutine)onChar, proc);
  vw->setSoRtn(SO_SPECIAL, (SoRoutine)onSpecial, proc);
  vw->setSoRtn(SO_FONTSIZE, (SoRoutine)onFontSize, proc);
  vw->setSoRtn(SO_TABSTOP, (SoRoutine)onTabStop, proc);
  vw->setSoRtn(SO_BREAK, (SoRoutine)onBreak, proc);
  vw->setSoRtn(SO_SECTIONSTART, (SoRoutine)onSectionStart, proc);
  vw->setSoRtn(SO_DATAEND, (SoRoutine)onDataEnd, proc);
  vw->setSoRtn(SO_FONTID, (SoRoutine)onFontId, proc);
  vw->setSoRtn(SO_SPACING, (SoRoutine)onSpacing, proc);
  vw->setSoRtn(SO_CHARSET, (SoRoutine)onCharSet, proc);
  vw->setSoRtn(SO_FORMAT, (SoRoutine)onFormat, proc);
}

/* ------------------------------------------------------------------------
 * The calls expected: the section, then each read. */
static const char* const kSection[] = {"SectionStart 0 0 0", "CharSet 40250100", NULL};

/* Every read begins by announcing the state in force: the tab-stop list
   (read again from its control), no indents, left alignment, the
   attributes on, the font and the spacing. */
static const char* const kFirstRead[] = {
    "Format 21 0 0 0", "TabStop 1 0 32 1440", "Format 23 0 0 0", "Format 13 0 0 0",
    "Format 12 1 0 0", "FontId 0", "FontSize 24", "Spacing 3 240 0 0",
    "Format 21 0 0 0", "TabStop 1 0 32 1440", "Format 23 0 0 0", /* the list, met */
    "FontId 11", "FontSize 20", "Format 8 4 1 0",                /* the font, underline on */
    "Char C1", "Char C2", "Special 1", "Char C3", "Break 1 0",   /* the tab before C */
    NULL};
static const char* const kSecondRead[] = {
    "Format 21 0 0 0", "TabStop 1 0 32 1440", "Format 23 0 0 0", "Format 13 0 0 0",
    "Format 12 1 0 0", "Format 8 4 1 0", "FontId 11", "FontSize 20", "Spacing 3 240 0 0",
    "Format 8 4 0 0", "Char C4", "Char 40", "Char C5",            /* underline off */
    "CharSet 30100", "Special 6", "CharSet 40250100", "Char C6", /* the required space */
    "Break 1 0", NULL};
static const char* const kThirdRead[] = {
    "Format 21 0 0 0", "TabStop 1 0 32 1440", "Format 23 0 0 0", "Format 13 0 0 0",
    "Format 12 1 0 0", "FontId 11", "FontSize 20", "Spacing 3 240 0 0",
    "Char C7", "Break 2 0", NULL};
/* A read after the end: the announcements again, and the end again. */
static const char* const kReadAfterTheEnd[] = {
    "Format 21 0 0 0", "TabStop 1 0 32 1440", "Format 23 0 0 0", "Format 13 0 0 0",
    "Format 12 1 0 0", "FontId 11", "FontSize 20", "Spacing 3 240 0 0",
    "Break 2 0", NULL};

static const char* const* const kReads[] = {kFirstRead, kSecondRead, kThirdRead};
#define READS 3

static void Expect(Recorder* r, const char* const* expected, const char* what) {
  int at = 0;
  for (; expected[at] != NULL; ++at) {
    if (at >= r->count) {
      fprintf(stderr, "module_host: %s: call %d missing, expected %s\n", what, at, expected[at]);
      ++failures;
      break;
    }
    if (strcmp(r->calls[at], expected[at]) != 0) {
      fprintf(stderr, "module_host: %s: call %d is %s, expected %s\n", what, at, r->calls[at],
              expected[at]);
      ++failures;
      break;
    }
  }
  if (expected[at] == NULL && r->count > at) {
    fprintf(stderr, "module_host: %s: call %d, %s, not expected\n", what, at, r->calls[at]);
    ++failures;
  }
  if (r->userLost) {
    fprintf(stderr, "module_host: %s: a routine lost its user values\n", what);
    ++failures;
  }
  r->count = 0;
  r->userLost = 0;
}

/* ------------------------------------------------------------------------
 * Reading. */

/* A new instance with a reader over file and every routine registered, in
   the order the header gives. */
static FilterProc* Begin(const VwRtnTable* vw, Recorder* r, MemoryFile* file, LocalFile** local) {
  FilterProc* proc = vw->allocProc();
  if (proc == NULL) return NULL;
  vw->setUser(r, &token, proc);
  vw->localUp(&file->base, local, proc);
  if (*local == NULL) {
    vw->freeProc(proc);
    return NULL;
  }
  RegisterRoutines(vw, proc);
  return proc;
}

static void End(const VwRtnTable* vw, MemoryFile* file, LocalFile* local, FilterProc* proc) {
  HostFile* back = NULL;
  if (vw->localDown(local, &back) == 0) Fail("VwLocalDown: the reader's block was not released");
  if (back != &file->base) Fail("VwLocalDown: not the HostFile the reader was made over");
  vw->freeProc(proc);
}

/* Reads the document straight through, stopping at every line end and
   saving a resume point after each stop into saved[0], saved[1]. */
static void ReadStraightThrough(const VwRtnTable* vw, uint8_t* saved[READS - 1],
                                uint16_t blockSize) {
  Recorder r = {{{0}}, 0, 0};
  MemoryFile file = OverDocument(0);
  LocalFile* local = NULL;
  FilterProc* proc = Begin(vw, &r, &file, &local);
  FileInfo info;
  char what[64];
  int read;
  if (proc == NULL) {
    Fail("no instance or reader");
    return;
  }
  memset(&info, 0xFF, sizeof info);
  if (vw->streamOpen(local, 0, NULL, &info, proc) != VW_STATUS_OK) Fail("VwStreamOpen");
  if (info.typeId != VW_FILE_TYPE_ID || strcmp(info.name, VW_FORMAT_NAME) != 0)
    Fail("VwStreamOpen: the file-information record");
  vw->streamSection(local, proc);
  Expect(&r, kSection, "VwStreamSection");
  for (read = 0; read < READS; ++read) {
    const int16_t status = vw->streamRead(local, proc);
    snprintf(what, sizeof what, "straight read %d", read + 1);
    Expect(&r, kReads[read], what);
    if (status != (read < READS - 1 ? VW_STATUS_OK : VW_STATUS_END)) Fail("VwStreamRead's status");
    if (read < READS - 1) {
      vw->streamTell(local, proc);
      memset(saved[read], 0xAB, blockSize);
      vw->getData(saved[read], proc);
    }
  }
  if (vw->streamRead(local, proc) != VW_STATUS_END) Fail("a read after the end: not the end");
  Expect(&r, kReadAfterTheEnd, "a read after the end");
  if (file.mixed || file.wanted != 1024) Fail("reads not of option 111's 1 KiB");
  End(vw, &file, local, proc);
}

/* Resumes at each saved point in an instance of its own, over a file
   object of its own that stands elsewhere, without VwStreamOpen or
   VwStreamSection: the reads from there are those of the straight run. */
static void ResumeInFreshInstances(const VwRtnTable* vw, uint8_t* saved[READS - 1]) {
  int point;
  for (point = 0; point < READS - 1; ++point) {
    Recorder r = {{{0}}, 0, 0};
    MemoryFile file = OverDocument(7);
    LocalFile* local = NULL;
    FilterProc* proc = Begin(vw, &r, &file, &local);
    char what[64];
    int read;
    if (proc == NULL) {
      Fail("no instance or reader to resume in");
      return;
    }
    vw->setData(saved[point], proc);
    if (vw->streamSeek(local, proc) != VW_STATUS_OK) Fail("VwStreamSeek");
    for (read = point + 1; read < READS; ++read) {
      const int16_t status = vw->streamRead(local, proc);
      snprintf(what, sizeof what, "read %d, resumed after read %d", read + 1, point + 1);
      Expect(&r, kReads[read], what);
      if (status != (read < READS - 1 ? VW_STATUS_OK : VW_STATUS_END))
        Fail("VwStreamRead's status after resuming");
    }
    End(vw, &file, local, proc);
  }
}

/* ------------------------------------------------------------------------
 * Option 111. */

/* The size of every read the module asks of a new reader's file: the
   buffer VwLocalUp made from option 111 on the calling thread. */
static uint32_t ReadSize(const VwRtnTable* vw) {
  MemoryFile file = OverDocument(0);
  LocalFile* local = NULL;
  FilterProc* proc = vw->allocProc();
  HostFile* back = NULL;
  if (proc == NULL) return 0;
  vw->localUp(&file.base, &local, proc);
  if (local != NULL) {
    vw->streamRead(local, proc); /* no routines: to the end */
    vw->localDown(local, &back);
  }
  vw->freeProc(proc);
  return file.mixed ? 0 : file.wanted;
}

typedef struct OtherThread {
  const VwRtnTable* vw;
  uint32_t readSize;
} OtherThread;

static void* ReadOnAnotherThread(void* argument) {
  OtherThread* other = (OtherThread*)argument;
  other->readSize = ReadSize(other->vw);
  return NULL;
}

static void SetKilobytes(UTSetGlobalOptionFn set, uint32_t kilobytes) {
  if (set(UT_OPTION_BUFFER_KB, &kilobytes, sizeof kilobytes) != 0) Fail("setting option 111");
}

/* A process-wide value, and a thread's own in its place on that thread
   alone; set through the library the module uses, linked or looked up. */
static void BufferOption(const VwRtnTable* vw, void* module) {
  const uint32_t threadKilobytes = 3;
  OtherThread other;
  pthread_t thread;
  void* symbol = dlsym(module, "UTSetGlobalOption");
  UTSetGlobalOptionFn lookedUp = NULL;
  memcpy(&lookedUp, &symbol, sizeof lookedUp);

  UTClearGlobalOption(UT_OPTION_BUFFER_KB);
  if (ReadSize(vw) != 2048) Fail("option 111 unset: not 2 KiB");
  SetKilobytes(UTSetGlobalOption, 1);
  if (ReadSize(vw) != 1024) Fail("option 111 for the process: not 1 KiB");

  if (UTSetThreadOption(UT_OPTION_BUFFER_KB, &threadKilobytes, sizeof threadKilobytes) != 0)
    Fail("setting option 111 for this thread");
  if (ReadSize(vw) != 3072) Fail("option 111 for this thread: not 3 KiB");
  other.vw = vw;
  other.readSize = 0;
  if (pthread_create(&thread, NULL, ReadOnAnotherThread, &other) != 0 ||
      pthread_join(thread, NULL) != 0)
    Fail("no other thread");
  else if (other.readSize != 1024)
    Fail("another thread does not see the process's 1 KiB");
  UTClearThreadOption(UT_OPTION_BUFFER_KB);
  if (ReadSize(vw) != 1024) Fail("this thread's value cleared: not the process's 1 KiB");

  if (lookedUp == NULL) {
    Fail("dlsym: the module's handle does not reach UTSetGlobalOption");
  } else {
    SetKilobytes(lookedUp, 5);
    if (ReadSize(vw) != 5120) Fail("option 111 through dlsym: not 5 KiB");
  }
  SetKilobytes(UTSetGlobalOption, 1);
}

/* The overrun switch and the handler's stand-in, declared by the installed
   header and provided by the installed library. */
static void Noticed(const HostException* exception, void* context) {
  (void)exception;
  (void)context;
}

static void OverrunSwitch(void) {
  if (Win32VGetUseNewSBOHandler() != 0) Fail("the overrun switch is not 0 at first");
  Win32VSetUseNewSBOHandler(1);
  if (Win32VGetUseNewSBOHandler() != 1) Fail("the overrun switch does not keep 1");
  Win32VSetUseNewSBOHandler(0);
  if (HCSetExceptionHandler(Noticed, NULL) != NULL) Fail("a handler before any was set");
  if (HCSetExceptionHandler(NULL, NULL) != Noticed) Fail("the handler set is not handed back");
}

int main(int argc, char** argv) {
  void* module;
  void* symbol;
  VwGetRtnsFn getRtns = NULL;
  VwRtnTableSlots table = {{0}};
  const VwRtnTable* vw = &table.rtns;
  uint16_t blockSize = 0;
  uint8_t* saved[READS - 1];
  int point;

  if (argc != 2) {
    fprintf(stderr, "usage: module_host MODULE\n");
    return 2;
  }
  module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) {
    fprintf(stderr, "module_host: %s\n", dlerror());
    return 1;
  }
  symbol = dlsym(module, "VwGetRtns");
  memcpy(&getRtns, &symbol, sizeof getRtns);
  if (getRtns == NULL) {
    fprintf(stderr, "module_host: %s: no VwGetRtns\n", argv[1]);
    return 1;
  }
  getRtns(table.slots, VW_HOST_VERSION_HIGHEST);
  if (vw->allocProc == NULL || vw->streamRead == NULL || vw->setSoRtn == NULL ||
      vw->doSpecial == NULL || vw->nullSlot15 != NULL || vw->nullSlots19To33[14] != NULL)
    Fail("the routine table");

  if (vw->getInfo(&blockSize, VW_INFO_STATE_SIZE) != VW_INFO_WRITTEN || blockSize == 0)
    Fail("VwGetInfo: no state block size");
  if (blockSize != VW_PROC_DATA_SIZE) Fail("VwGetInfo: not this release's state block size");
  for (point = 0; point < READS - 1; ++point) {
    saved[point] = (uint8_t*)malloc(blockSize);
    if (saved[point] == NULL) return 1;
  }

  SetKilobytes(UTSetGlobalOption, 1);
  ReadStraightThrough(vw, saved, blockSize);
  ResumeInFreshInstances(vw, saved);
  BufferOption(vw, module);
  OverrunSwitch();

  for (point = 0; point < READS - 1; ++point) free(saved[point]);
  UTClearGlobalOption(UT_OPTION_BUFFER_KB);
  dlclose(module);
  return failures == 0 ? 0 : 1;
}
