// The real quorvel.exe, read from this process, against the values pinned by hand: what a user
// sees must be what was typed in, whatever the program's own table says.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/support/main_window_checks.h"
#include "tests/e2e/running_tool.h"

namespace quorvel {
namespace {

using testing::pins::kControls;

class PinnedToolTest : public RunningTool {};

TEST_F(PinnedToolTest, PlacesStylesClassesAndTextsSeenFromOutside) { testing::ExpectWindowAsPinned(main_); }

TEST_F(PinnedToolTest, FontsAndColoursSeenFromOutside) {
  // The labels draw their own text: pixel for pixel the pinned font, colour and caption.
  SendMessageA(main_, WM_NULL, 0, 0);  // painted by now
  for (const auto& pinned : {kControls[0], kControls[2]}) {
    testing::ExpectLabelLooksPinned(main_, GetDlgItem(main_, pinned.child_id), pinned);
  }

  // The font handles of another process cannot be read here (WM_GETFONT answers one); the text
  // box shows its font in how it places its characters.
  testing::ExpectTextBoxFontByMeasure(edit_, kControls[3]);

  // The text box's colours, with some text in it: "WWW 国国".
  SendMessageA(edit_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("WWW \xB9\xFA\xB9\xFA"));
  SendMessageA(main_, WM_NULL, 0, 0);
  testing::WaitUntil([] { return false; }, std::chrono::milliseconds(100));
  testing::ExpectTextBoxColours(edit_, kControls[3]);

  POINT beside{200, 86};  // between the text box, the button and the result line
  ClientToScreen(main_, &beside);
  const testing::Pixels background = testing::ScreenPixels(RECT{beside.x, beside.y, beside.x + 1, beside.y + 1});
  EXPECT_EQ(background.At(0, 0), GetSysColor(testing::pins::kWindow.background_colour_index));
}

// The chooser's settings as the open-file dialog shows them: one type entry, "*.exe", an empty
// file-name box, and no caption of the program's own.
TEST_F(PinnedToolTest, TheChooserSettingsSeenInTheDialog) {
  PostMessageA(button_, BM_CLICK, 0, 0);
  HWND dialog = e2e::WaitForOpenDialog(windows_);
  ASSERT_NE(dialog, nullptr);
  HWND types = GetDlgItem(dialog, 0x470);  // cmb1, the type list
  ASSERT_NE(types, nullptr);
  EXPECT_EQ(SendMessageA(types, CB_GETCOUNT, 0, 0), 1);
  // The dialog keeps its lists in UTF-16; across processes only the W message comes back whole.
  wchar_t label[64] = {};
  SendMessageW(types, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(label));
  char ansi[64] = {};
  WideCharToMultiByte(CP_ACP, 0, label, -1, ansi, sizeof ansi, nullptr, nullptr);
  EXPECT_STREQ(ansi, testing::pins::kChooser.Filter);
  HWND name = GetDlgItem(dialog, 0x47C);
  if (name == nullptr) name = GetDlgItem(dialog, 0x480);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(testing::WmGetTextA(name), testing::pins::kChooser.FileName);
  PostMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
  EXPECT_TRUE(testing::WaitUntil([&] { return !IsWindow(dialog); }));
  SendMessageA(main_, WM_NULL, 0, 0);
}

}  // namespace
}  // namespace quorvel
