// The largest single allocation made through operator new since the last reset, and the most
// held at once, for tests that show that memory stays small whatever the input; and allocations
// that fail on request, for tests of what a failed one leaves behind. The test program replaces
// operator new.
#pragma once

#include <cstddef>

namespace quorvel::testing {

void ResetLargestAllocation();
[[nodiscard]] std::size_t LargestAllocation();

// The most memory held at once through operator new since the last reset, by every thread:
// PeakLive() less what was held at the reset is what the code run since held at most.
void ResetPeakLive();
[[nodiscard]] std::size_t PeakLive();

// While one lives, every operator new on the thread that made it throws std::bad_alloc, as when
// memory has run out; other threads allocate as before.
class FailingAllocations {
 public:
  FailingAllocations();
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
  ~FailingAllocations();
};

}  // namespace quorvel::testing
