/*
 * Fills the routine table with SoNoOp, whose address marks unregistered entries.
 */
#include "finalform/filter_proc.h"

namespace dcafft {

extern "C" void SoNoOp(void) {}

void ResetRoutines(FilterProc* proc) {
  for (SoRoutine& entry : proc->routines) entry = &SoNoOp;
}

}  // namespace dcafft
