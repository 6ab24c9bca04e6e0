// The multi-byte controls with a function of their own, by class and type.
#pragma once

#include <cstdint>

#include "finalform/filter_proc.h"

namespace dcafft {

// rest is LL - 2: the parameter bytes the envelope announced.  A handler
// with a fixed layout reads exactly that layout and ignores rest.
using ControlHandler = void (*)(FilterProc* proc, int16_t rest);

// The handler of (class, type), or null for a control that is skipped.
// Bytes read as the end of the data (-1) match nothing.
ControlHandler FindControlHandler(int16_t controlClass, int16_t type);

}  // namespace dcafft
