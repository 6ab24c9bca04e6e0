// The read loop (what VwStreamRead does) and the helpers that the
// multi-byte control handlers share with it.
#pragma once

#include <cstdint>

#include "finalform/filter_proc.h"

namespace dcafft {

// One chunk: makes file the instance's reader, resets what every read
// resets, restores the tab stops, announces the state in force, then
// reports the document until SoBreak answers SO_BREAK_STOP at a line end
// (0, the reader just after that byte) or the data ends (-1, after
// SoBreak(2, 0)).  Nothing is pending at either return.
int16_t ReadChunk(FilterProc* proc, LocalFile* file);

// Reports the pending blanks (SoChar 0x40) and tabs (SoSpecial 1) in the
// order met and empties the run.  Call only when the run is not empty.
void FlushPendingRun(FilterProc* proc);

inline void FlushIfPending(FilterProc* proc) {
  if (proc->pendingCount != 0) FlushPendingRun(proc);
}

// Ends an open superscript or subscript, reporting it off.
void CloseScript(FilterProc* proc);

// Ends the indent: indentLevel 0, and both indents 0, reported only when
// one of them was not.
void ClearIndents(FilterProc* proc);

// What a line end does after its report: CloseScript, then ClearIndents
// when withIndents is set.
void ResetLineState(FilterProc* proc, bool withIndents);

// Reads the envelope after a 0x2B (class, LL, type) and runs the control's
// handler, or skips LL - 2 bytes of a control without one.
void ReadControlSequence(FilterProc* proc);

}  // namespace dcafft
