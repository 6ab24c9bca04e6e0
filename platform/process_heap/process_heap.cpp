#include "platform/process_heap/process_heap.h"

#include <cstdlib>

namespace {
char processHeap;  // only its address matters: the handle of the one heap
}

extern "C" {

HeapHandle GetProcessHeap(void) { return &processHeap; }

void* HeapAlloc(HeapHandle heap, uint32_t /*flags*/, size_t bytes) {
  if (heap != &processHeap) return nullptr;
  return std::malloc(bytes == 0 ? 1 : bytes);
}

int32_t HeapFree(HeapHandle heap, uint32_t /*flags*/, void* block) {
  if (heap != &processHeap) return 0;
  std::free(block);
  return 1;
}
}
