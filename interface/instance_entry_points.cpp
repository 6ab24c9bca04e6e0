// Entry points that work on the instance and the routine table, and the
// table of entry points itself.  A null pointer that one would follow is
// refused: nothing is done, and VwGetInfo answers VW_INFO_UNKNOWN.
#include <cstring>

#include "finalform/filter_proc.h"
#include "platform/process_heap/process_heap.h"

using namespace dcafft;

extern "C" {

VW_API void VwGetRtns(void** table, uint16_t hostVersion) {
  if (table == nullptr) return;
  // Object pointers hold the entry points: the table is the host's, typed so.
  const auto address = [](auto entry) { return reinterpret_cast<void*>(entry); };
  table[VW_RTN_STREAMOPEN] = address(&VwStreamOpen);
  table[VW_RTN_STREAMSECTION] = address(&VwStreamSection);
  table[VW_RTN_STREAMREAD] = address(&VwStreamRead);
  table[VW_RTN_STREAMTELL] = address(&VwStreamTell);
  table[VW_RTN_STREAMSEEK] = address(&VwStreamSeek);
  table[VW_RTN_GETINFO] = address(&VwGetInfo);
  table[VW_RTN_GETDATA] = address(&VwGetData);
  table[VW_RTN_SETDATA] = address(&VwSetData);
  table[VW_RTN_LOCALUP] = address(&VwLocalUp);
  table[VW_RTN_LOCALDOWN] = address(&VwLocalDown);
  table[VW_RTN_ALLOCPROC] = address(&VwAllocProc);
  table[VW_RTN_FREEPROC] = address(&VwFreeProc);
  table[VW_RTN_SETUSER] = address(&VwSetUser);
  table[VW_RTN_SETSORTN] = address(&VwSetSoRtn);
  table[VW_RTN_STREAMCLOSE] = address(&VwStreamClose);
  table[15] = nullptr;
  table[16] = nullptr;
  table[VW_RTN_STREAMREADRECORD] = address(&VwStreamReadRecord);
  if (hostVersion >= VW_HOST_VERSION_DO_SPECIAL) table[VW_RTN_DOSPECIAL] = address(&VwDoSpecial);
  if (hostVersion >= VW_HOST_VERSION_SLOTS_19_TO_22)
    for (int slot = 19; slot <= 22; ++slot) table[slot] = nullptr;
  if (hostVersion >= VW_HOST_VERSION_SLOTS_23_TO_33)
    for (int slot = 23; slot < VW_RTN_TABLE_SLOTS; ++slot) table[slot] = nullptr;
}

VW_API FilterProc* VwAllocProc(void) {
  void* block = HeapAlloc(GetProcessHeap(), 0, sizeof(FilterProc));
  if (block == nullptr) return nullptr;
  std::memset(block, 0, sizeof(FilterProc));
  auto* proc = static_cast<FilterProc*>(block);
  proc->self = block;
  // The table never holds null, so a call through it needs no null test.
  ResetRoutines(proc);
  return proc;
}

VW_API void VwFreeProc(FilterProc* proc) {
  if (proc != nullptr && proc->self != nullptr) HeapFree(GetProcessHeap(), 0, proc->self);
}

VW_API void VwSetUser(void* user1, void* user2, FilterProc* proc) {
  if (proc == nullptr) return;
  proc->user1 = user1;
  proc->user2 = user2;
}

VW_API void VwSetSoRtn(int16_t number, SoRoutine routine, FilterProc* proc) {
  const int index = RoutineIndex(number);
  if (index < 0 || proc == nullptr) return;
  if (routine == nullptr) routine = &SoNoOp;
  proc->routines[index] = routine;
  if (number == SO_TABSTOP_ALSO) proc->routines[RoutineIndex(SO_TABSTOP)] = routine;
}

VW_API void VwGetData(void* dest, FilterProc* proc) {
  if (dest == nullptr || proc == nullptr) return;
  std::memcpy(dest, &proc->data, sizeof proc->data);
}

VW_API void VwSetData(const void* src, FilterProc* proc) {
  if (src == nullptr || proc == nullptr) return;
  std::memcpy(&proc->data, src, sizeof proc->data);
}

VW_API void VwStreamClose(void) {}
VW_API void VwStreamReadRecord(void) {}
VW_API void VwDoSpecial(void) {}
VW_API void VwGetSectionDataFunc(void) {}
VW_API void VwSetSectionDataFunc(void) {}
}
