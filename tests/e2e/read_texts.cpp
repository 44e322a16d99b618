// Reads the running quorvel.exe's title and result line with GetWindowTextA, as a program that
// runs in the system's code page reads them (this one carries no manifest), and writes their
// bytes to OUT: the title, a line feed, the result line.
//   read_texts OUT      exit code 0 when both were read
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/e2e/tool_driver.h"
#include "tests/support/window_text.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: read_texts OUT\n");
    return 2;
  }
  const HWND main_window = FindWindowA(quorvel::ui::kMainWindowClass, nullptr);
  const auto tool = quorvel::e2e::ToolWindows::Of(main_window);
  if (main_window == nullptr || !tool.complete()) return 1;
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << quorvel::testing::WindowTextA(tool.main) << '\n' << quorvel::testing::WindowTextA(tool.label);
  return out ? 0 : 1;
}
