// The test programs' main: GoogleTest's own, after a mark that the program got this far.
// scripts/wine-run starts a test program once more when Wine failed to start it (it ended with
// an error before writing the mark); a failure of the tests themselves is never run again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The mark's path is read and opened wide on Windows: a test program without the UTF-8 manifest
// runs in the system's code page, which may lack characters of the temporary folder's name.
void LeaveTheStartedMark() {
#ifdef _WIN32
  const wchar_t* mark = _wgetenv(L"QUORVEL_TEST_STARTED_MARK");
  std::FILE* file = mark != nullptr && *mark != L'\0' ? _wfopen(mark, L"wb") : nullptr;
#else
  const char* mark = std::getenv("QUORVEL_TEST_STARTED_MARK");
  std::FILE* file = mark != nullptr && *mark != '\0' ? std::fopen(mark, "wb") : nullptr;
#endif
  if (file != nullptr) std::fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
  LeaveTheStartedMark();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
