/* The public header compiles as C (C11 for the asserts), and a host written in C sees the
   records and routines at the sizes the binary interface fixes. */
#include "interface/filter_api.h"

#include <stddef.h>

_Static_assert(sizeof(TabStopDef) == 16, "four 32-bit fields");
_Static_assert(offsetof(TabStopDef, stopPosition) == 12, "stopPosition last");
_Static_assert(sizeof(FileInfo) == 36, "the record the module fills");
_Static_assert(offsetof(FileInfo, name) == 12, "the name from byte 12");
_Static_assert(offsetof(HostFile, tell64) == 8 * sizeof(void*), "nine slots");
_Static_assert(SO_ROUTINE_COUNT == 121, "1..118 and 121..123");

static uint16_t StopAtEveryCarrierReturn(uint16_t kind, int32_t zero, void* user1, void* user2) {
  (void)zero;
  (void)user1;
  (void)user2;
  return kind == SO_BREAK_CARRIER_RETURN ? SO_BREAK_STOP : 0;
}

SoBreakRoutine filter_api_c_break = StopAtEveryCarrierReturn;
