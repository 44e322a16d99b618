// The test programs' main: GoogleTest's own, after a mark that the program got this far.
// scripts/wine-run starts a test program once more when Wine failed to start it (it ended with
// an error before writing the mark); a failure of the tests themselves is never run again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (const char* mark = std::getenv("QUORVEL_TEST_STARTED_MARK"); mark != nullptr && *mark != '\0') {
    if (std::FILE* file = std::fopen(mark, "wb")) std::fclose(file);
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
