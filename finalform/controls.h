// The multi-byte controls with a function of their own, by class and type.
#pragma once

#include <cstdint>

#include "finalform/filter_proc.h"

namespace dcafft {

// Runs once the control's parameters hold at least its layout, which it has
// read when it returns.  rest is what the length byte announces past the
// layout: the envelope skips it afterwards, unless the control's row says
// the handler reads it.
using ControlHandler = void (*)(FilterProc* proc, uint16_t rest);

struct ControlRow {
  uint8_t controlClass;
  uint8_t type;
  uint8_t layout;     // parameter bytes the handler reads first
  bool readsRest;     // the handler consumes rest itself (the tab-stop list)
  ControlHandler handler;
};

// The row of (class, type), or null for a control that is skipped.  Bytes
// read as the end of the data (-1) match nothing.
const ControlRow* FindControl(int16_t controlClass, int16_t type);

}  // namespace dcafft
