// Makes the running quorvel.exe show an answer, for the screenshot script: clicks its button and
// confirms the given file in the open-file dialog.
//   show_answer PATH      exit code 0 when the answer is shown
// The path comes in wide and goes out in code page 65001 (this program carries the program's
// manifest): a folder's name outside the system's code page reaches the dialog whole.
#include <windows.h>

#include <cstdio>
#include <string>

#include "common/code_page.h"
#include "tests/e2e/tool_driver.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: show_answer PATH\n");
    return 2;
  }
  HWND main_window = nullptr;
  quorvel::testing::WaitUntil([&] {
    main_window = FindWindowA(quorvel::ui::kMainWindowClass, nullptr);
    return main_window != nullptr && IsWindowVisible(main_window);
  });
  const auto tool = quorvel::e2e::ToolWindows::Of(main_window);
  if (!tool.complete()) {
    std::fprintf(stderr, "show_answer: no Quorvel window\n");
    return 1;
  }
  const std::string path = quorvel::ui::TextInCodePage(argv[1], CP_ACP);
  const std::string trouble = quorvel::e2e::ChooseInDialog(tool, path.c_str());
  if (!trouble.empty()) {
    std::fprintf(stderr, "show_answer: %s\n", trouble.c_str());
    return 1;
  }
  return 0;
}
