// Replaces the global operator new and delete of the test program with malloc and free plus a
// record of the largest request and of the most held at once, so that a test can see a buffer
// that grows with its input, or memory that grows with the work in flight; and a switch per
// thread that makes them fail.
#include "tests/cli/allocation_watch.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> largest{0};
std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};
// How many FailingAllocations live on this thread.
thread_local int failing = 0;

std::size_t Held(void* memory) {
#ifdef _WIN32
  return _msize(memory);
#else
  return malloc_usable_size(memory);
#endif
}

void Raise(std::atomic<std::size_t>& most, std::size_t value) {
  std::size_t seen = most.load(std::memory_order_relaxed);
  while (value > seen && !most.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

void* Allocate(std::size_t size) {
  if (failing > 0) throw std::bad_alloc();
  Raise(largest, size);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) {
    const std::size_t held = Held(memory);
    Raise(peak, live.fetch_add(held, std::memory_order_relaxed) + held);
    return memory;
  }
  throw std::bad_alloc();
}

void Release(void* memory) {
  if (memory == nullptr) return;
  live.fetch_sub(Held(memory), std::memory_order_relaxed);
  std::free(memory);
}

}  // namespace

namespace quorvel::testing {

void ResetLargestAllocation() { largest.store(0, std::memory_order_relaxed); }
std::size_t LargestAllocation() { return largest.load(std::memory_order_relaxed); }

void ResetPeakLive() { peak.store(live.load(std::memory_order_relaxed), std::memory_order_relaxed); }
std::size_t PeakLive() { return peak.load(std::memory_order_relaxed); }

FailingAllocations::FailingAllocations() { ++failing; }
FailingAllocations::~FailingAllocations() { --failing; }

}  // namespace quorvel::testing

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* memory) noexcept { Release(memory); }
void operator delete[](void* memory) noexcept { Release(memory); }
void operator delete(void* memory, std::size_t) noexcept { Release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { Release(memory); }
