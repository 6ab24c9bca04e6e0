// The process heap the module allocates from: the instance, the reader and
// its buffer.  On Linux our stand-in sits on the C library's allocator; tests
// link a substitute with the same three functions to make a call fail on
// purpose.
#pragma once

#include <cstddef>
#include <cstdint>

// On Windows the real three live in the system's kernel library, and a
// program cannot define functions of those names beside it.  There the
// module's calls go, under link names of our own, to process_heap_windows.cpp,
// which passes them on; the tests link their substitute under the same names.
#if defined(_WIN32)
#define DCAFFT_HEAP_STR2(x) #x
#define DCAFFT_HEAP_STR(x) DCAFFT_HEAP_STR2(x)
#define DCAFFT_HEAP_LINK_NAME(name) __asm__(DCAFFT_HEAP_STR(__USER_LABEL_PREFIX__) name)
#else
#define DCAFFT_HEAP_LINK_NAME(name)
#endif

extern "C" {

using HeapHandle = void*;

// Never null: there is one heap per process.
HeapHandle GetProcessHeap(void) DCAFFT_HEAP_LINK_NAME("dcafftGetProcessHeap");

// A block of at least bytes bytes, or null.  No flag is used by the module.
void* HeapAlloc(HeapHandle heap, uint32_t flags, size_t bytes)
    DCAFFT_HEAP_LINK_NAME("dcafftHeapAlloc");

// Nonzero when the block went back to the heap, 0 when the heap refused.
int32_t HeapFree(HeapHandle heap, uint32_t flags, void* block)
    DCAFFT_HEAP_LINK_NAME("dcafftHeapFree");
}
