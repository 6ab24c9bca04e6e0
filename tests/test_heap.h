// The process heap of the test binary, linked in place of the module's own:
// it counts what the module asks of it and fails a chosen call.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/process_heap/process_heap.h"

namespace testheap {

void Reset();                  // forget counts and planned failures
void FailAllocation(int nth);  // the nth HeapAlloc from now (0: the next) returns null
void RefuseRelease(int nth);   // the nth HeapFree from now refuses (the block stays)
long Outstanding();            // blocks handed out and not released
std::vector<size_t> Sizes();   // sizes asked for since Reset

}  // namespace testheap
