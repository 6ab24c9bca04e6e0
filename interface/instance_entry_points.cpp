// Entry points that work on the instance and the routine table, and the
// table of entry points itself.
#include <cstring>

#include "finalform/filter_proc.h"
#include "platform/process_heap/process_heap.h"

using namespace dcafft;

extern "C" {

VW_API void VwGetRtns(void** table, uint16_t hostVersion) {
  // Object pointers hold the entry points: the table is the host's, typed so.
  const auto slot = [](auto entry) { return reinterpret_cast<void*>(entry); };
  table[VW_RTN_STREAMOPEN] = slot(&VwStreamOpen);
  table[VW_RTN_STREAMSECTION] = slot(&VwStreamSection);
  table[VW_RTN_STREAMREAD] = slot(&VwStreamRead);
  table[VW_RTN_STREAMTELL] = slot(&VwStreamTell);
  table[VW_RTN_STREAMSEEK] = slot(&VwStreamSeek);
  table[VW_RTN_GETINFO] = slot(&VwGetInfo);
  table[VW_RTN_GETDATA] = slot(&VwGetData);
  table[VW_RTN_SETDATA] = slot(&VwSetData);
  table[VW_RTN_LOCALUP] = slot(&VwLocalUp);
  table[VW_RTN_LOCALDOWN] = slot(&VwLocalDown);
  table[VW_RTN_ALLOCPROC] = slot(&VwAllocProc);
  table[VW_RTN_FREEPROC] = slot(&VwFreeProc);
  table[VW_RTN_SETUSER] = slot(&VwSetUser);
  table[VW_RTN_SETSORTN] = slot(&VwSetSoRtn);
  table[VW_RTN_STREAMCLOSE] = slot(&VwStreamClose);
  table[15] = nullptr;
  table[16] = nullptr;
  table[VW_RTN_STREAMREADRECORD] = slot(&VwStreamReadRecord);
  if (hostVersion >= VW_HOST_VERSION_SPECIAL) table[VW_RTN_DOSPECIAL] = slot(&VwDoSpecial);
  if (hostVersion >= VW_HOST_VERSION_23)
    for (int i = 19; i <= 22; ++i) table[i] = nullptr;
  if (hostVersion >= VW_HOST_VERSION_30)
    for (int i = 23; i < VW_RTN_TABLE_SLOTS; ++i) table[i] = nullptr;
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
  if (proc->self != nullptr) HeapFree(GetProcessHeap(), 0, proc->self);
}

VW_API void VwSetUser(void* user1, void* user2, FilterProc* proc) {
  proc->user1 = user1;
  proc->user2 = user2;
}

VW_API void VwSetSoRtn(int16_t number, SoRoutine routine, FilterProc* proc) {
  const int index = RoutineIndex(number);
  if (index < 0) return;
  if (routine == nullptr) routine = &SoNoOp;
  proc->routines[index] = routine;
  if (number == SO_TABSTOP_ALSO) proc->routines[RoutineIndex(SO_TABSTOP)] = routine;
}

VW_API void VwGetData(void* dest, FilterProc* proc) {
  std::memcpy(dest, &proc->data, sizeof proc->data);
}

VW_API void VwSetData(const void* src, FilterProc* proc) {
  std::memcpy(&proc->data, src, sizeof proc->data);
}

VW_API void VwStreamClose(void) {}
VW_API void VwStreamReadRecord(void) {}
VW_API void VwDoSpecial(void) {}
VW_API void VwGetSectionDataFunc(void) {}
VW_API void VwSetSectionDataFunc(void) {}
}
