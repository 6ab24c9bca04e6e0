// The module's process heap on Windows: the system's own.  The module calls
// these under link names of our own (process_heap.h); this file is the only
// one that sees both sides, so it must not include process_heap.h.
#include <windows.h>

#include <cstddef>
#include <cstdint>

#define DCAFFT_HEAP_STR2(x) #x
#define DCAFFT_HEAP_STR(x) DCAFFT_HEAP_STR2(x)
#define DCAFFT_HEAP_LINK_NAME(name) __asm__(DCAFFT_HEAP_STR(__USER_LABEL_PREFIX__) name)

extern "C" {

void* ModuleGetProcessHeap(void) DCAFFT_HEAP_LINK_NAME("dcafftGetProcessHeap");
void* ModuleHeapAlloc(void* heap, uint32_t flags, size_t bytes)
    DCAFFT_HEAP_LINK_NAME("dcafftHeapAlloc");
int32_t ModuleHeapFree(void* heap, uint32_t flags, void* block)
    DCAFFT_HEAP_LINK_NAME("dcafftHeapFree");

void* ModuleGetProcessHeap(void) { return GetProcessHeap(); }

void* ModuleHeapAlloc(void* heap, uint32_t flags, size_t bytes) {
  return HeapAlloc(heap, flags, bytes);
}

int32_t ModuleHeapFree(void* heap, uint32_t flags, void* block) {
  return HeapFree(heap, flags, block) ? 1 : 0;
}
}
