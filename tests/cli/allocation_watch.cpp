// Replaces the global operator new and delete of the test program with malloc and free plus a
// record of the largest request, so that a test can see a buffer that grows with its input, and
// a switch per thread that makes them fail.
#include "tests/cli/allocation_watch.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> largest{0};
// How many FailingAllocations live on this thread.
thread_local int failing = 0;

void* Allocate(std::size_t size) {
  if (failing > 0) throw std::bad_alloc();
  std::size_t seen = largest.load(std::memory_order_relaxed);
  while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

}  // namespace

namespace quorvel::testing {

void ResetLargestAllocation() { largest.store(0, std::memory_order_relaxed); }
std::size_t LargestAllocation() { return largest.load(std::memory_order_relaxed); }

FailingAllocations::FailingAllocations() { ++failing; }
FailingAllocations::~FailingAllocations() { --failing; }

}  // namespace quorvel::testing

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
