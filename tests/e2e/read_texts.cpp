// Reads the running quorvel.exe's title and result line with GetWindowTextA, as a program that
// runs in the system's code page reads them (this one carries no manifest), and writes their
// bytes to OUT: the title, a line feed, the result line.
//   read_texts OUT      exit code 0 when both were read
// OUT comes in wide: the system's code page may lack characters of its folder's name.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/tool_driver.h"
#include "tests/support/window_text.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: read_texts OUT\n");
    return 2;
  }
  const HWND main_window = FindWindowA(quorvel::ui::kMainWindowClass, nullptr);
  const auto tool = quorvel::e2e::ToolWindows::Of(main_window);
  if (main_window == nullptr || !tool.complete()) return 1;
  std::ofstream out(std::filesystem::path(argv[1]), std::ios::binary | std::ios::trunc);
  out << quorvel::testing::WindowTextA(tool.main) << '\n' << quorvel::testing::WindowTextA(tool.label);
  return out ? 0 : 1;
}
