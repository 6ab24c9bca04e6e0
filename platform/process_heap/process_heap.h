// The process heap the module allocates from: the instance, the reader and
// its buffer.  Our stand-in sits on the C library's allocator; tests link a
// substitute with the same three functions to make a call fail on purpose.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

using HeapHandle = void*;

// Never null: there is one heap per process.
HeapHandle GetProcessHeap(void);

// A block of at least bytes bytes, or null.  No flag is used by the module.
void* HeapAlloc(HeapHandle heap, uint32_t flags, size_t bytes);

// Nonzero when the block went back to the heap, 0 when the heap refused.
int32_t HeapFree(HeapHandle heap, uint32_t flags, void* block);
}
