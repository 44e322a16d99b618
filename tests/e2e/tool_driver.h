// Driving a running quorvel.exe from another process, as the end-to-end tests and the screenshot
// script do: its windows, and a click on its button answered in the open-file dialog.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "ui/main_window/main_window.h"
#include "ui/main_window/window_description.h"
#include "tests/support/win32_process.h"

namespace quorvel::e2e {

// The child-window identifier of a control: controls are created in the reverse of the list
// order and numbered in creation order.
inline int ChildIdOf(std::uint32_t entry_number) {
  const auto& controls = ui::MainWindowDescription().controls;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    if (controls[i].number == entry_number) return ui::ChildIdForCreationIndex(controls.size() - 1 - i);
  }
  return -1;
}

struct ToolWindows {
  HWND main = nullptr;
  HWND edit = nullptr;
  HWND button = nullptr;
  HWND label = nullptr;

  static ToolWindows Of(HWND main_window) {
    return {main_window, GetDlgItem(main_window, ChildIdOf(ui::entry::编辑框1)),
            GetDlgItem(main_window, ChildIdOf(ui::entry::按钮1)),
            GetDlgItem(main_window, ChildIdOf(ui::entry::透明标签1))};
  }
  bool complete() const { return main && edit && button && label; }
  DWORD process() const {
    DWORD id = 0;
    GetWindowThreadProcessId(main, &id);
    return id;
  }
};

// The open-file dialog that the button opened, owned by the main window; null when none came.
inline HWND WaitForOpenDialog(const ToolWindows& tool) {
  HWND dialog = nullptr;
  testing::WaitUntil([&] {
    for (HWND window : testing::TopLevelWindowsOf(tool.process(), "#32770")) {
      if (GetWindow(window, GW_OWNER) == tool.main && IsWindowVisible(window)) {
        dialog = window;
        return true;
      }
    }
    return false;
  });
  return dialog;
}

// Clicks the button; the open-file dialog it opened, or null when none came.
inline HWND OpenDialog(const ToolWindows& tool) {
  // Posted, not sent: the click opens a modal dialog, and a sent message would wait for it.
  PostMessageA(tool.button, BM_CLICK, 0, 0);
  return WaitForOpenDialog(tool);
}

// How the dialog's OK or Cancel is pressed: by the command its button sends, posted to the dialog,
// or by a click on the button itself, for a check that the button still works.
enum class Press { kCommand, kButton };

// Answers an open dialog: with the path typed into its file-name box and OK, or with Cancel when
// the path is null. Returns once the click's handler has run to its end; the text says what went
// wrong, empty when nothing did.
inline std::string AnswerDialog(const ToolWindows& tool, HWND dialog, const char* path,
                                Press press = Press::kCommand) {
  HWND box = nullptr;
  if (path != nullptr) {
    // The file-name box is a combo box (cmb13) in some versions of the dialog and an edit box
    // (edt1) in others, Wine's among them when a hook is set.
    box = GetDlgItem(dialog, 0x47C);
    if (box == nullptr) box = GetDlgItem(dialog, 0x480);
    if (box == nullptr) return "the dialog has no file-name box";
    SendMessageA(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path));
  }
  // The command the dialog's button sends when clicked, posted to the dialog itself: a BM_CLICK
  // posted to the button goes through the mouse capture, which anything on a busy display may
  // take between its press and its release, and the button then stays silent.
  const int command = path != nullptr ? IDOK : IDCANCEL;
  if (press == Press::kButton) {
    PostMessageA(GetDlgItem(dialog, command), BM_CLICK, 0, 0);
  } else {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, command)));
  }
  if (!testing::WaitUntil([&] { return !IsWindow(dialog); })) {
    std::string trouble = "the dialog did not close";
    if (box != nullptr) {
      char held[1024] = {};
      SendMessageA(box, WM_GETTEXT, sizeof held, reinterpret_cast<LPARAM>(held));
      trouble += std::string("; its file-name box holds \"") + held + "\"";
    }
    return trouble;
  }
  // The handler runs on the window's thread right after the dialog; a sent message is only
  // answered once it is done.
  SendMessageA(tool.main, WM_NULL, 0, 0);
  return {};
}

// Clicks the button and answers the dialog as AnswerDialog does.
inline std::string ChooseInDialog(const ToolWindows& tool, const char* path) {
  HWND dialog = OpenDialog(tool);
  if (dialog == nullptr) return "the button opened no dialog";
  return AnswerDialog(tool, dialog, path);
}

}  // namespace quorvel::e2e
