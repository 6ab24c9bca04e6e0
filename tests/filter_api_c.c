/* The installed headers compile as C (C11 for the asserts), and a host written in C sees the
   records and routines at the sizes the binary interface fixes. */
#include "interface/filter_api.h"
#include "interface/host_libraries.h"

#include <stddef.h>
#include <string.h>

_Static_assert(sizeof(TabStopDef) == 16, "four 32-bit fields");
_Static_assert(offsetof(TabStopDef, stopPosition) == 12, "stopPosition last");
_Static_assert(sizeof(FileInfo) == 36, "the record the module fills");
_Static_assert(offsetof(FileInfo, name) == 12, "the name from byte 12");
_Static_assert(offsetof(HostFile, tell64) == 8 * sizeof(void*), "nine slots");
_Static_assert(offsetof(HostFile, read) == 1 * sizeof(void*), "read in slot 1");
_Static_assert(offsetof(HostFile, seek) == 3 * sizeof(void*), "seek in slot 3");
_Static_assert(offsetof(HostFile, seek64) == 7 * sizeof(void*), "seek64 in slot 7");
_Static_assert(SO_ROUTINE_COUNT == 121, "1..118 and 121..123");
_Static_assert(VW_STATUS_END == -1 && VW_STATUS_FAILED == -1 && VW_STATUS_OK == 0, "statuses");
_Static_assert(VW_HOST_VERSION_HIGHEST == 30, "the table of version 30 is the last");
_Static_assert(DCAFFT_VERSION_MAJOR >= 0 && DCAFFT_VERSION_MINOR >= 0, "release numbers");

static uint16_t StopAtEveryCarrierReturn(uint16_t kind, int32_t zero, void* user1, void* user2) {
  (void)zero;
  (void)user1;
  (void)user2;
  return kind == SO_BREAK_LINE_END ? SO_BREAK_STOP : SO_BREAK_GO_ON;
}

SoBreakRoutine filter_api_c_break = StopAtEveryCarrierReturn;

/* A C host's file object: its own record with the HostFile first. */
typedef struct MemoryHostFile {
  HostFile base;
  const uint8_t* bytes;
  uint32_t size;
  uint32_t offset;
} MemoryHostFile;

static int32_t MemoryRead(HostFile* file, void* buffer, uint32_t wanted, uint32_t* delivered) {
  MemoryHostFile* self = (MemoryHostFile*)file;
  uint32_t count = self->size - self->offset;
  if (count > wanted) count = wanted;
  memcpy(buffer, self->bytes + self->offset, count);
  self->offset += count;
  *delivered = count;
  return 0;
}

static int32_t MemorySeek(HostFile* file, uint16_t origin, uint32_t offset) {
  (void)origin;
  ((MemoryHostFile*)file)->offset = offset;
  return 0;
}

static int32_t MemoryTell(HostFile* file, uint32_t* offset) {
  *offset = ((MemoryHostFile*)file)->offset;
  return 0;
}

static int32_t MemoryQuery(HostFile* file, uint32_t what, uint32_t argument) {
  (void)file;
  (void)what;
  (void)argument;
  return 1; /* seek and tell, not their 64-bit forms */
}

MemoryHostFile filter_api_c_file = {
    {NULL, MemoryRead, NULL, MemorySeek, MemoryTell, MemoryQuery, NULL, NULL, NULL}, NULL, 0, 0};
