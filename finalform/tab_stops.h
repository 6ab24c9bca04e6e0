// Tab stops: the tab-stop control 2B D2 LL 01, its restore at the start of
// every read, and the two rules that turn stops into columns.
#pragma once

#include <cstdint>

#include "finalform/filter_proc.h"

namespace dcafft {

// Reads a list of listBytes bytes of 3-byte stop entries from the reader and
// announces it: SoFormat 21, one SoTabStop per whole entry (at most 40),
// SoFormat 23.  Returns the bytes of the list left unread (a part entry,
// entries past the 40th), for the caller to skip or not.
int16_t ReadTabStopList(FilterProc* proc, int16_t listBytes, int16_t units);

// The handler of the control pair (0xD2, 0x01), after its units byte's
// place is known to be there; listBytes is LL - 3.
void RecordTabStopControl(FilterProc* proc, uint16_t listBytes);

inline constexpr int16_t kCannotPosition = -2;

// Reads the control at tabCtlPos again and announces its list, then puts
// the reader back.  0, or -1 when the data ended within the control's first
// five bytes (after SoDataEnd(1)).  Where no tab-stop control stands at
// tabCtlPos, announces an empty list.  kCannotPosition, after SoDataEnd(1)
// and without a seek, when the reader or the control stands where a 32-bit
// seek cannot reach (kFarPosition): the read can only end.
int16_t RestoreTabStops(FilterProc* proc);

// The column a tab at column moves to: the first of the current stops past
// it, else the next multiple of 5.
int16_t TabTarget(const FilterProc* proc, int16_t column);

// The column a line starts at after level indent tabs.
int16_t IndentColumn(const FilterProc* proc, int16_t level);

}  // namespace dcafft
