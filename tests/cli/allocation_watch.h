// The largest single allocation made through operator new since the last reset, and the most
// held at once, for tests that show that memory stays small whatever the input. The test program
// replaces operator new.
#pragma once

#include <cstddef>

namespace quorvel::testing {

void ResetLargestAllocation();
[[nodiscard]] std::size_t LargestAllocation();

// The most memory held at once through operator new since the last reset, by every thread:
// PeakLive() less what was held at the reset is what the code run since held at most.
void ResetPeakLive();
[[nodiscard]] std::size_t PeakLive();

}  // namespace quorvel::testing
