/*
 * Provides GetProcessHeap, HeapAlloc and HeapFree on top of malloc and free. The test side plans
 * failures and reads counts in one shared State, the C functions update it, and the same lock is
 * held for each access. A planned failure is a countdown that disarms itself once it has fired.
 */
#include "tests/test_heap.h"

#include <cstdlib>
#include <mutex>

#include "platform/process_heap/process_heap.h"

namespace testheap {
namespace {

struct State {
  std::mutex lock;
  int failAllocation = -1;
  int refuseRelease = -1;
  long outstanding = 0;
  std::vector<size_t> sizes;
};

State& Heap() {
  static State state;
  return state;
}

char heapHandle;

}  // namespace

void Reset() {
  State& h = Heap();
  std::lock_guard<std::mutex> guard(h.lock);
  h.failAllocation = -1;
  h.refuseRelease = -1;
  h.outstanding = 0;
  h.sizes.clear();
}

void FailAllocation(int nth) {
  std::lock_guard<std::mutex> guard(Heap().lock);
  Heap().failAllocation = nth;
}

void RefuseRelease(int nth) {
  std::lock_guard<std::mutex> guard(Heap().lock);
  Heap().refuseRelease = nth;
}

long Outstanding() {
  std::lock_guard<std::mutex> guard(Heap().lock);
  return Heap().outstanding;
}

std::vector<size_t> Sizes() {
  std::lock_guard<std::mutex> guard(Heap().lock);
  return Heap().sizes;
}

}  // namespace testheap

using testheap::Heap;  // NOLINT

extern "C" {

HeapHandle GetProcessHeap(void) { return &testheap::heapHandle; }

void* HeapAlloc(HeapHandle, uint32_t, size_t bytes) {
  auto& h = Heap();
  std::lock_guard<std::mutex> guard(h.lock);
  h.sizes.push_back(bytes);
  // With 2, two calls succeed and bring the counter to 0; the third returns null and leaves -1,
  // which means no failure is planned.
  if (h.failAllocation >= 0 && h.failAllocation-- == 0) return nullptr;
  ++h.outstanding;
  return std::malloc(bytes);
}

int32_t HeapFree(HeapHandle, uint32_t, void* block) {
  auto& h = Heap();
  std::lock_guard<std::mutex> guard(h.lock);
  if (h.refuseRelease >= 0 && h.refuseRelease-- == 0) return 0;
  --h.outstanding;
  std::free(block);
  return 1;
}
}
