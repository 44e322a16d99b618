// Whether the test program runs under the user-mode emulator: QUORVEL_TEST_EMULATED, set by
// scripts/wine-x86.sh for the x86 suites where the kernel runs no 32-bit programs. There a 32-bit
// Wine process whose threads call into Wine dies: the emulator keeps one table of segment
// descriptors for all the threads of a process (docs/testing.md).
#pragma once

#include <cstdlib>
#include <string_view>

namespace quorvel::testing {

inline bool UnderEmulation() {
  static const bool emulated = [] {
    const char* value = std::getenv("QUORVEL_TEST_EMULATED");
    return value != nullptr && *value != '\0' && std::string_view(value) != "0";
  }();
  return emulated;
}

}  // namespace quorvel::testing
