// The main window and its controls as the system sees them, checked against the description
// that built them.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ui/main_window/window_description.h"
#include "ui/main_window/window_styles.h"
#include "tests/support/main_window_checks.h"
#include "tests/window/window_test_support.h"

namespace quorvel::testing {
namespace {

using ui::Entry;
using ui::EntryKind;

class WindowBuildTest : public MainWindowTest {
 protected:
  // Every test of this fixture starts with the main window already loaded; ShowOrderTest below
  // derives from the same base without this SetUp, because it must install its hook before
  // loading.
  void SetUp() override { LoadWindow(); }
};

// The window is centred on the primary screen rather than placed at the stored left and top. Only
// its stored width and height are taken from the description entry.
TEST_F(WindowBuildTest, OpensCentredAtItsStoredSize) {
  const Entry& entry = ui::MainWindowDescription().window;
  RECT outer{};
  ASSERT_TRUE(GetWindowRect(Main(), &outer));
  EXPECT_EQ(outer.right - outer.left, entry.width);
  EXPECT_EQ(outer.bottom - outer.top, entry.height);
  // Integer division truncates the half pixel. With the described outer size of 377 by 197 on a
  // 1920 by 1080 screen, (1920 - 377) / 2 = 771 and (1080 - 197) / 2 = 441, which the pinned
  // values below repeat.
  EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - entry.width) / 2);
  EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - entry.height) / 2);
  if (GetSystemMetrics(SM_CXSCREEN) == 1920 && GetSystemMetrics(SM_CYSCREEN) == 1080) {
    EXPECT_EQ(outer.left, 771);
    EXPECT_EQ(outer.top, 441);
  }
  // This only proves anything while the stored left differs from the centred one; if they
  // coincided the check would fail even though the window is centred.
  EXPECT_NE(outer.left, entry.left) << "the stored place is never used";
}

TEST_F(WindowBuildTest, WindowClassStylesAndTitle) {
  char class_name[64] = {};
  ASSERT_GT(GetClassNameA(Main(), class_name, sizeof class_name), 0);
  EXPECT_STREQ(class_name, ui::kMainWindowClass);
  // The class style is compared as one whole value, so any added or missing class style bit fails
  // here.
  EXPECT_EQ(GetClassLongPtrA(Main(), GCL_STYLE), 0x000B);
  EXPECT_EQ(reinterpret_cast<HGDIOBJ>(GetClassLongPtrA(Main(), GCLP_HBRBACKGROUND)), GetStockObject(NULL_BRUSH));
  EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrA(Main(), GCLP_HCURSOR)), LoadCursorA(nullptr, IDC_ARROW));
  // A class icon of zero means the window's icons come from WM_SETICON, which the next test reads
  // back per window.
  EXPECT_EQ(GetClassLongPtrA(Main(), GCLP_HICON), 0);

  // The system adds WS_CLIPSIBLINGS to every top-level window and WS_EX_WINDOWEDGE to a
  // dialog frame; everything else is the description's.
  const auto style = static_cast<DWORD>(GetWindowLongPtrA(Main(), GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrA(Main(), GWL_EXSTYLE));
  EXPECT_EQ(style & ~static_cast<DWORD>(WS_VISIBLE | WS_CLIPSIBLINGS), 0x02CA0000u) << std::hex << style;
  // Visibility is checked on its own because the masked comparison above ignores it.
  EXPECT_TRUE(style & WS_VISIBLE);
  EXPECT_EQ(ex_style & ~static_cast<DWORD>(WS_EX_WINDOWEDGE), 0u) << std::hex << ex_style;
  EXPECT_EQ(WindowTextA(Main()), "Quorvel");
  // No owner, so the system gives it a taskbar button.
  EXPECT_EQ(GetWindow(Main(), GW_OWNER), nullptr);
  // Neither an owner nor a parent: the window is a true top-level window.
  EXPECT_EQ(GetParent(Main()), nullptr);
}

TEST_F(WindowBuildTest, HasBothIconsAtTheirSizes) {
  struct Case {
    WPARAM which;
    LONG size;
  };
  // ICON_BIG is expected at 32 pixels square and ICON_SMALL at 16, each measured on the icon's
  // colour bitmap.
  for (const Case c : {Case{ICON_BIG, 32}, Case{ICON_SMALL, 16}}) {
    auto icon = reinterpret_cast<HICON>(SendMessageA(Main(), WM_GETICON, c.which, 0));
    ASSERT_NE(icon, nullptr) << "icon " << c.which;
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    ASSERT_GT(GetObjectA(info.hbmColor, sizeof bitmap, &bitmap), 0);
    EXPECT_EQ(bitmap.bmWidth, c.size);
    EXPECT_EQ(bitmap.bmHeight, c.size);
    // GetIconInfo makes new colour and mask bitmaps for the caller, so both are deleted here each
    // round.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
  }
}

TEST_F(WindowBuildTest, CannotBeResizedOrMaximisedButMinimisedAndMoved) {
  RECT before{};
  GetWindowRect(Main(), &before);

  // The frame has no sizing border: its edges are plain borders to the system.
  const POINT edges[] = {{before.left, (before.top + before.bottom) / 2},
                         {before.right - 1, (before.top + before.bottom) / 2},
                         {(before.left + before.right) / 2, before.bottom - 1},
                         {before.right - 1, before.bottom - 1}};
  for (const POINT p : edges) {
    // WM_NCHITTEST takes screen coordinates, which GetWindowRect already gives.
    const LRESULT hit = SendMessageA(Main(), WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
    // Any code from HTSIZEFIRST to HTSIZELAST would mean a sizing edge or corner; these points
    // must report something outside that range.
    EXPECT_TRUE(hit < HTSIZEFIRST || hit > HTSIZELAST) << "hit " << hit << " at " << p.x << "," << p.y;
  }

  // A double-click on the caption bar does not maximise.
  const POINT caption{(before.left + before.right) / 2, before.top + GetSystemMetrics(SM_CYCAPTION) / 2};
  // The point is first confirmed to lie on the caption, so a double-click that does nothing cannot
  // pass by missing the caption.
  ASSERT_EQ(SendMessageA(Main(), WM_NCHITTEST, 0, MAKELPARAM(caption.x, caption.y)), HTCAPTION);
  SendMessageA(Main(), WM_NCLBUTTONDBLCLK, HTCAPTION, MAKELPARAM(caption.x, caption.y));
  // Pumping lets any maximise request the double-click posted be handled before the window is
  // checked.
  Pump(layer_);
  EXPECT_FALSE(IsZoomed(Main()));
  RECT after{};
  GetWindowRect(Main(), &after);
  EXPECT_TRUE(EqualRect(&before, &after));

  SendMessageA(Main(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  // Minimise and restore go through the message loop, so the test pumps until the state is
  // reached. After restoring, the rectangle must equal the one from before.
  ASSERT_TRUE(PumpUntil(layer_, [this] { return IsIconic(Main()) != FALSE; }));
  SendMessageA(Main(), WM_SYSCOMMAND, SC_RESTORE, 0);
  ASSERT_TRUE(PumpUntil(layer_, [this] { return IsIconic(Main()) == FALSE; }));
  GetWindowRect(Main(), &after);
  EXPECT_TRUE(EqualRect(&before, &after));

  // With SWP_NOSIZE the zero width and height are ignored; only the move is requested.
  ASSERT_TRUE(SetWindowPos(Main(), nullptr, 100, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  GetWindowRect(Main(), &after);
  EXPECT_EQ(after.left, 100);
  EXPECT_EQ(after.top, 120);
  // The move keeps the width, so moving does not resize.
  EXPECT_EQ(after.right - after.left, before.right - before.left);
}

// What the system should report for each control, beside the description's own values.
struct ExpectedControl {
  std::uint32_t number;
  const char* class_name;
  DWORD style;  // before WS_VISIBLE
  DWORD ex_style;
};

// kExpected follows the description's control list entry for entry; the test below matches them by
// index and first checks that each number agrees.
const ExpectedControl kExpected[] = {
    {ui::entry::透明标签2, ui::kLabelClass, 0x44000000, WS_EX_TRANSPARENT},
    {ui::entry::拖放对象, ui::kComponentClass, 0x44000000, 0},
    {ui::entry::透明标签1, ui::kLabelClass, 0x44000000, WS_EX_TRANSPARENT},
    {ui::entry::编辑框1, "Edit", 0x44211044, WS_EX_CLIENTEDGE},
    {ui::entry::通用对话框1, ui::kComponentClass, 0x44000000, 0},
    {ui::entry::按钮1, "Button", 0x44012F00, 0},
};

// The text expected on a control comes from whichever settings alternative the entry holds.
// Entries whose settings carry no text, such as the drop target and the chooser, expect an empty
// window text.
std::string ExpectedText(const Entry& entry) {
  if (const auto* label = std::get_if<ui::LabelSettings>(&entry.settings)) return label->Caption;
  if (const auto* box = std::get_if<ui::TextBoxSettings>(&entry.settings)) return box->Content;
  if (const auto* button = std::get_if<ui::ButtonSettings>(&entry.settings)) return button->Caption;
  return "";
}

TEST_F(WindowBuildTest, EveryControlAsDescribed) {
  const auto& controls = ui::MainWindowDescription().controls;
  ASSERT_EQ(std::size(kExpected), controls.size());
  // Ids count down along the list. With six controls, index 0 expects 100 + 10 * 5 = 150 and index
  // 5 expects 100.
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const Entry& entry = controls[i];
    const ExpectedControl& expected = kExpected[i];
    SCOPED_TRACE(std::to_string(i) + ": entry " + std::to_string(entry.number));
    ASSERT_EQ(entry.number, expected.number);
    HWND hwnd = Control(entry.number);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(GetParent(hwnd), Main());

    char class_name[64] = {};
    GetClassNameA(hwnd, class_name, sizeof class_name);
    // The comparison ignores case, so "Edit" and "Button" match however the system spells the
    // class name.
    EXPECT_EQ(lstrcmpiA(class_name, expected.class_name), 0) << class_name;
    // Created in the reverse of the list order, ids 100, 110, ... in creation order.
    EXPECT_EQ(GetDlgCtrlID(hwnd), 100 + 10 * static_cast<int>(controls.size() - 1 - i));

    RECT rect{};
    GetWindowRect(hwnd, &rect);
    // The window rectangle is in screen coordinates; mapping its two corners into the main
    // window's client area makes it comparable with the described left and top.
    MapWindowPoints(nullptr, Main(), reinterpret_cast<POINT*>(&rect), 2);
    EXPECT_EQ(rect.left, entry.left);
    EXPECT_EQ(rect.top, entry.top);
    EXPECT_EQ(rect.right - rect.left, entry.width);
    EXPECT_EQ(rect.bottom - rect.top, entry.height);

    const auto style = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE));
    // WS_VISIBLE is masked out of the exact style because visibility is compared with
    // entry.visible on the next lines.
    EXPECT_EQ(style & ~static_cast<DWORD>(WS_VISIBLE), expected.style) << std::hex << style;
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_EXSTYLE)), expected.ex_style);
    EXPECT_EQ((style & WS_VISIBLE) != 0, entry.visible);
    EXPECT_EQ(IsWindowVisible(hwnd) != FALSE, entry.visible);
    EXPECT_EQ((style & WS_TABSTOP) != 0, entry.tab_stop);

    // Exact bytes: the texts are the process code page's and the ANSI calls must hand them over
    // unchanged.
    EXPECT_EQ(WindowTextA(hwnd), ExpectedText(entry));
  }
}

// Read back as UTF-16, whatever the code page, the window's texts are the Chinese ones.
TEST_F(WindowBuildTest, TheTextsReadAsUnicodeAreTheChineseTexts) {
  // A UTF-8 process code page lets the ANSI texts checked earlier read back as the UTF-16 texts
  // listed here.
  EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8)) << "the test program carries the program's manifest";
  const std::pair<std::uint32_t, const wchar_t*> texts[] = {
      {ui::entry::透明标签2, L" 可以拖入程序到文本框，也可以选择文件"},
      {ui::entry::透明标签1, L"     您的程序为："},
      {ui::entry::按钮1, L"选择文件"},
      {ui::entry::编辑框1, L""},
  };
  // The text box is expected to start empty; the others must match their listed captions character
  // for character.
  for (const auto& [number, text] : texts) EXPECT_EQ(WindowTextW(Control(number)), text) << number;
  EXPECT_EQ(WindowTextW(Main()), L"Quorvel");
}

TEST_F(WindowBuildTest, StackingOrderIsTheListOrder) {
  std::vector<HWND> stacked;
  // GW_CHILD gives the topmost child and GW_HWNDNEXT walks downward, so the first listed control
  // must be on top.
  for (HWND child = GetWindow(Main(), GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    stacked.push_back(child);
  }
  std::vector<HWND> listed;
  // Only listed controls are collected, so an extra child window of the main window would make the
  // two vectors differ.
  for (const Entry& entry : ui::MainWindowDescription().controls) listed.push_back(Control(entry.number));
  EXPECT_EQ(stacked, listed);
}

// Each window shown, as the system tells it: WM_SHOWWINDOW reaches a window as ShowWindow shows it.
std::vector<HWND> g_shown;
// The WH_CALLWNDPROC hook sees each message sent to a window on this thread. Only WM_SHOWWINDOW
// with a nonzero wParam, meaning shown, is recorded, and the call always passes on to the next
// hook.
LRESULT CALLBACK RecordShow(int code, WPARAM wparam, LPARAM lparam) {
  const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lparam);
  if (code == HC_ACTION && sent->message == WM_SHOWWINDOW && sent->wParam != FALSE) g_shown.push_back(sent->hwnd);
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

class ShowOrderTest : public MainWindowTest {};

// The expected list is the description's list reversed with the two component entries left out, so
// those two must receive no show while loading.
TEST_F(ShowOrderTest, VisibleControlsAreShownInTheOrderTheyWereCreated) {
  g_shown.clear();
  // A null module with the current thread id makes the hook local to this thread, which is the
  // thread that creates the window.
  HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, &RecordShow, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  LoadWindow();
  // Unhooking right after loading keeps later shows from being recorded.
  UnhookWindowsHookEx(hook);
  std::vector<HWND> controls_shown;
  for (HWND hwnd : g_shown) {
    // Shows of the main window itself and of any other window are filtered out; only direct
    // children count.
    if (GetParent(hwnd) == Main()) controls_shown.push_back(hwnd);
  }
  namespace entry = ui::entry;
  const std::vector<HWND> expected = {Control(entry::按钮1), Control(entry::编辑框1), Control(entry::透明标签1),
                                      Control(entry::透明标签2)};
  EXPECT_EQ(controls_shown, expected);
}

TEST_F(WindowBuildTest, TextBoxSetUp) {
  HWND box = Control(ui::entry::编辑框1);
  // EM_LIMITTEXT 0 lifts the limit to the system's own maximum, far above the 30000 default.
  EXPECT_GE(static_cast<DWORD>(SendMessageA(box, EM_GETLIMITTEXT, 0, 0)), 0x7FFFFFFEu);
  // start and end are seeded with 1 so that a selection left unwritten cannot look like the
  // expected 0.
  DWORD start = 1, end = 1;
  SendMessageA(box, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 0u);
  auto font = reinterpret_cast<HFONT>(SendMessageA(box, WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  LOGFONTA made{};
  ASSERT_GT(GetObjectA(font, sizeof made, &made), 0);
  // A negative lfHeight is a character height: 14 logical units, with no internal leading added.
  EXPECT_EQ(made.lfHeight, -14);
  EXPECT_EQ(made.lfQuality, PROOF_QUALITY);

  // The button and the main window both report the stock GUI font, not a font made by the program.
  auto button_font = reinterpret_cast<HGDIOBJ>(SendMessageA(Control(ui::entry::按钮1), WM_GETFONT, 0, 0));
  EXPECT_EQ(button_font, GetStockObject(DEFAULT_GUI_FONT));
  EXPECT_EQ(reinterpret_cast<HGDIOBJ>(SendMessageA(Main(), WM_GETFONT, 0, 0)), GetStockObject(DEFAULT_GUI_FONT));

  // Red on white, with one brush handed out on every request.
  HDC dc = GetDC(box);
  // The colour request is sent to the main window with the text box as lParam, just as the edit
  // control's own request would arrive. Its handler sets the colours on the passed DC and returns
  // a brush.
  const LRESULT brush1 = SendMessageA(Main(), WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(box));
  // COLORREF is 0x00BBGGRR, so 0x000000FF is pure red.
  EXPECT_EQ(GetTextColor(dc), 0x000000FFu);
  EXPECT_EQ(GetBkColor(dc), 0x00FFFFFFu);
  const LRESULT brush2 = SendMessageA(Main(), WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(box));
  ReleaseDC(box, dc);
  EXPECT_NE(brush1, 0);
  // The same handle on both requests shows the brush is kept and reused, not created for each
  // message.
  EXPECT_EQ(brush1, brush2);
  LOGBRUSH logbrush{};
  ASSERT_GT(GetObjectA(reinterpret_cast<HBRUSH>(brush1), sizeof logbrush, &logbrush), 0);
  EXPECT_EQ(logbrush.lbStyle, static_cast<UINT>(BS_SOLID));
  EXPECT_EQ(logbrush.lbColor, 0x00FFFFFFu);
}

TEST_F(WindowBuildTest, LabelClassAsDescribed) {
  HWND label = Control(ui::entry::透明标签1);
  // The label class is compared flag by flag against named class styles, unlike the whole-number
  // check on the main window's class.
  EXPECT_EQ(GetClassLongPtrA(label, GCL_STYLE), CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW);
  EXPECT_EQ(reinterpret_cast<HGDIOBJ>(GetClassLongPtrA(label, GCLP_HBRBACKGROUND)), GetStockObject(NULL_BRUSH));
  EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrA(label, GCLP_HCURSOR)), LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_EQ(GetClassLongPtrA(label, GCLP_HICON), 0);
}

// The built window against values typed in by hand, never against the table that built it: a
// slip in that table (a number, a place, a style, a text, a font, a colour, a setting) shows here.
class PinnedWindowTest : public MainWindowTest {
 protected:
  void SetUp() override { LoadWindow(); }
};

TEST_F(PinnedWindowTest, NumbersPlacesStylesClassesAndTexts) {
  // The number the window was loaded by, and the number of its own entry.
  EXPECT_EQ(window_->Description().number, pins::kWindow.number);
  EXPECT_EQ(window_->Description().window.number, pins::kWindow.entry_number);
  // The lambda lets the shared checker turn each pinned entry number into its window handle
  // through this fixture.
  ExpectWindowAsPinned(Main(), [this](std::uint32_t number) { return Control(number); });
}

TEST_F(PinnedWindowTest, FontsAndColours) {
  for (const pins::Control& pinned : pins::kControls) {
    SCOPED_TRACE(pinned.what);
    HWND control = Control(pinned.number);
    const ui::Entry* entry = window_->Description().Find(pinned.number);
    ASSERT_NE(entry, nullptr);
    // Labels are checked through their stored settings, while visible non-label controls are
    // checked through their live font; invisible non-labels get no font check here.
    if (const auto* label = std::get_if<ui::LabelSettings>(&entry->settings)) {
      // A label makes its font anew for each paint and answers no WM_GETFONT: its settings as the
      // window holds them, and its pixels on the screen.
      ASSERT_TRUE(pinned.font.has_value());
      ASSERT_TRUE(label->font.has_value());
      ExpectFont(*pinned.font, ui::FontRequest(*label->font));
      EXPECT_EQ(label->text_colour, pinned.text_colour);
    } else if (pinned.visible) {
      ExpectControlFont(control, pinned, /*must_read=*/true);
    }
  }
  // The code takes pins::kControls[3] to be the text box, as in the following colour checks; its
  // font is also checked by measuring text drawn in it.
  ExpectTextBoxFontByMeasure(Control(pins::kControls[3].number), pins::kControls[3]);

  // The text box answers its colour request with the pinned colours.
  HWND box = Control(pins::kControls[3].number);
  HDC dc = GetDC(box);
  // Unlike the earlier test, the returned brush here is only checked for its colour, not for
  // reuse.
  const LRESULT brush = SendMessageA(Main(), WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(box));
  EXPECT_EQ(GetTextColor(dc), pins::kControls[3].text_colour);
  EXPECT_EQ(GetBkColor(dc), pins::kControls[3].background_colour);
  ReleaseDC(box, dc);
  LOGBRUSH logbrush{};
  ASSERT_GT(GetObjectA(reinterpret_cast<HBRUSH>(brush), sizeof logbrush, &logbrush), 0);
  EXPECT_EQ(logbrush.lbColor, pins::kControls[3].background_colour);

  EXPECT_EQ(std::get<ui::WindowSettings>(window_->Description().window.settings).background_colour,
            pins::kWindow.background_colour);
}

TEST_F(PinnedWindowTest, LabelsTextBoxAndBackgroundOnTheScreen) {
  // Writing text into the box before drawing makes the text-box colour check have ink to find.
  window_->WriteContent("WWW \xB9\xFA\xB9\xFA");  // "WWW 国国"
  UpdateWindow(Main());
  // UpdateWindow paints only the main window; the pump gives the child controls time to paint
  // before pixels are read from the screen.
  Pump(layer_, std::chrono::milliseconds(100));
  for (const std::uint32_t number : {pins::kControls[0].number, pins::kControls[2].number}) {
    ExpectLabelLooksPinned(Main(), Control(number), Pinned(number));
  }
  ExpectTextBoxColours(Control(pins::kControls[3].number), pins::kControls[3]);
  POINT beside{200, 86};  // between the text box, the button and the result line
  ClientToScreen(Main(), &beside);
  const Pixels background = ScreenPixels(RECT{beside.x, beside.y, beside.x + 1, beside.y + 1});
  // The window's background is a system colour index, so the expected pixel follows the current
  // system colour rather than a fixed value.
  EXPECT_EQ(background.At(0, 0), GetSysColor(pins::kWindow.background_colour_index));
}

TEST_F(PinnedWindowTest, ChooserAndDropTargetSettings) {
  const ui::ChooserSettings* chooser = window_->SettingsOf<ui::ChooserSettings>(pins::kChooser.number);
  ASSERT_NE(chooser, nullptr);
  EXPECT_STREQ(chooser->DialogTitle, pins::kChooser.DialogTitle);
  EXPECT_STREQ(chooser->FileName, pins::kChooser.FileName);
  EXPECT_STREQ(chooser->Filter, pins::kChooser.Filter);
  EXPECT_EQ(chooser->FilterIndex, pins::kChooser.FilterIndex);
  EXPECT_STREQ(chooser->InitialDirectory, pins::kChooser.InitialDirectory);
  EXPECT_STREQ(chooser->DefaultExtension, pins::kChooser.DefaultExtension);
  EXPECT_EQ(chooser->CreatePrompt, pins::kChooser.CreatePrompt);
  EXPECT_EQ(chooser->FileMustExist, pins::kChooser.FileMustExist);
  EXPECT_EQ(chooser->OverwritePrompt, pins::kChooser.OverwritePrompt);
  EXPECT_EQ(chooser->PathMustExist, pins::kChooser.PathMustExist);
  EXPECT_EQ(chooser->NoChangeDirectory, pins::kChooser.NoChangeDirectory);

  // What the window's own chooser gives the dialog for them.
  ui::FileChooser* object = window_->ComponentOf<ui::FileChooser>(pins::kChooser.number);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->Flags(), pins::kChooser.flags);
  bool asked = false;
  // Replacing the dialog function lets the test inspect the OPENFILENAMEA record without showing a
  // dialog. Returning FALSE makes Open report failure, which the test then expects.
  object->SetDialogFunction([&asked](OPENFILENAMEA& record) {
    asked = true;
    EXPECT_EQ(record.Flags, pins::kChooser.flags);
    EXPECT_EQ(record.nFilterIndex, pins::kChooser.filter_index);
    EXPECT_NE(record.lpstrFilter, nullptr);
    if (record.lpstrFilter != nullptr) {
      // A file dialog filter holds embedded null separators, so a fixed byte count is compared
      // instead of stopping at the first null.
      EXPECT_EQ(std::string_view(record.lpstrFilter, pins::kChooser.filter_bytes.size()), pins::kChooser.filter_bytes);
    }
    EXPECT_EQ(record.lpstrTitle, nullptr);
    EXPECT_EQ(record.lpstrInitialDir, nullptr);
    EXPECT_EQ(record.lpstrDefExt, nullptr);
    EXPECT_STREQ(record.lpstrFile, pins::kChooser.FileName);
    return FALSE;
  });
  EXPECT_FALSE(object->Open());
  EXPECT_TRUE(asked);

  const ui::DropTargetSettings* drop = window_->SettingsOf<ui::DropTargetSettings>(pins::kDropTarget.number);
  ASSERT_NE(drop, nullptr);
  EXPECT_EQ(drop->AcceptText, pins::kDropTarget.AcceptText);
  EXPECT_EQ(drop->AcceptHtml, pins::kDropTarget.AcceptHtml);
  EXPECT_EQ(drop->AcceptUrl, pins::kDropTarget.AcceptUrl);
  EXPECT_EQ(drop->AcceptFiles, pins::kDropTarget.AcceptFiles);
  ASSERT_NE(window_->ComponentOf<ui::DropTarget>(pins::kDropTarget.number), nullptr);
}

// Loading fails as a whole: no window is left behind.
TEST(WindowLoadFailure, NoWindowIsLeftBehind) {
  // The watchdog bounds the test at 30 seconds.
  Watchdog watchdog(std::chrono::seconds(30));
  ui::WindowLayer layer(GetModuleHandleA(nullptr));
  // Loading a number that no description has returns null instead of a window.
  EXPECT_EQ(layer.Load(ui::BuiltInDescriptions(), 0x12345678), nullptr) << "no description has this number";

  ui::WindowDescription broken = ui::MainWindowDescription();
  // A class name that is not registered makes creating the main window fail.
  std::get<ui::WindowSettings>(broken.window.settings).window_class_name = "QuorvelNoSuchClass";
  EXPECT_EQ(layer.Load({&broken, 1}, ui::kMainWindowNumber), nullptr);
  EXPECT_FALSE(layer.AnyWindowAlive());

  // A control that cannot be made takes the window down with it.
  static int created = 0;
  ui::WindowDescription bad_control = ui::MainWindowDescription();
  bad_control.controls[2].kind = ui::EntryKind::Window;  // no control can be made of this kind
  bad_control.window.handlers.Created = [](ui::MainWindow&) { ++created; };
  EXPECT_EQ(layer.Load({&bad_control, 1}, ui::kMainWindowNumber), nullptr);
  EXPECT_FALSE(layer.AnyWindowAlive());
  // No window of the main class exists anywhere after the failed load.
  EXPECT_EQ(FindWindowA(ui::kMainWindowClass, nullptr), nullptr);
  // The Created handler never ran, so a failing control keeps the window from being reported as
  // created.
  EXPECT_EQ(created, 0);
}

// Derivations the shipped table does not exercise.
TEST(WindowStyles, CaptionAndFrameFollowTheSettings) {
  // base is a copy of the shipped settings; each case changes only one member of a further copy.
  const auto base = std::get<ui::WindowSettings>(ui::MainWindowDescription().window.settings);
  struct Case {
    const char* what;
    ui::WindowSettings settings;
    const char* title;
    DWORD expected;
  };
  // with applies a change to a fresh copy of base and returns it, so no case leaks into another.
  auto with = [&base](auto change) {
    ui::WindowSettings s = base;
    change(s);
    return s;
  };
  // The title is a separate input because the caption styles depend on it: an empty title changes
  // the result only when the control box is off, as rows two and four show.
  const Case cases[] = {
      {"stored", base, "Quorvel", 0x02CA0000},
      {"empty title, control box on", base, "", 0x02CA0000},
      {"no control box", with([](auto& s) { s.control_box = false; }), "Quorvel", 0x02C20000},
      {"no control box, no title", with([](auto& s) { s.control_box = false; }), "", 0x02420000},
      {"no border", with([](auto& s) { s.border = ui::Border::None; }), "Quorvel", 0x02020000},
      {"sizable", with([](auto& s) { s.border = ui::Border::Sizable; }), "Quorvel", 0x02CE0000},
      {"maximise button", with([](auto& s) { s.maximise_button = true; }), "Quorvel", 0x02CB0000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::MainWindowStyle(c.settings, c.title), c.expected) << c.what << std::hex;
  }
}

// A new title derives the caption bar's styles again by the rule the window was created with:
// without a control box an empty title takes the caption away but leaves the border's frame.
TEST(WindowStyles, ANewTitleDerivesTheCaptionAsTheCreationDid) {
  Watchdog watchdog(std::chrono::seconds(30));
  ui::WindowDescription d = ui::MainWindowDescription();
  auto& settings = std::get<ui::WindowSettings>(d.window.settings);
  settings.control_box = false;
  ui::WindowLayer layer(GetModuleHandleA(nullptr));
  ui::MainWindow* window = layer.Load({&d, 1}, ui::kMainWindowNumber);
  ASSERT_NE(window, nullptr);
  const auto caption_bits = [&] {
    return static_cast<DWORD>(GetWindowLongPtrA(window->Handle(), GWL_STYLE)) & (WS_CAPTION | WS_SYSMENU);
  };
  // The sequence goes from empty to a title and back to empty, so both directions of the
  // derivation are exercised on the live window.
  for (const char* title : {"", "Quorvel", ""}) {
    window->SetTitle(title);
    EXPECT_EQ(caption_bits(), ui::MainWindowStyle(settings, title) & (WS_CAPTION | WS_SYSMENU))
        << std::hex << "title \"" << title << "\"";
  }
  // After the final empty title with no control box, only WS_DLGFRAME is left of the caption bits:
  // the frame stays while the caption goes.
  EXPECT_EQ(caption_bits(), static_cast<DWORD>(WS_DLGFRAME));
  // The layer created in this test is released here.
  layer.Release();
}

TEST(WindowStyles, FontRequestReplacesFiveMembersOnly) {
  // Every member that FontRequest replaces is stored with a non-default value, so each replacement
  // is visible. Height, width, weight, italic and face name must pass through unchanged.
  LOGFONTA stored{};
  stored.lfHeight = -24;
  stored.lfWidth = 3;
  stored.lfWeight = FW_BOLD;
  stored.lfItalic = TRUE;
  stored.lfCharSet = GB2312_CHARSET;
  stored.lfOutPrecision = OUT_STROKE_PRECIS;
  stored.lfClipPrecision = CLIP_STROKE_PRECIS;
  stored.lfQuality = DRAFT_QUALITY;
  stored.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
  std::strcpy(stored.lfFaceName, "Face");
  const LOGFONTA made = ui::FontRequest(stored);
  EXPECT_EQ(made.lfCharSet, DEFAULT_CHARSET);
  EXPECT_EQ(made.lfOutPrecision, OUT_DEFAULT_PRECIS);
  EXPECT_EQ(made.lfClipPrecision, CLIP_DEFAULT_PRECIS);
  EXPECT_EQ(made.lfQuality, PROOF_QUALITY);
  EXPECT_EQ(made.lfPitchAndFamily, DEFAULT_PITCH);
  EXPECT_EQ(made.lfHeight, -24);
  EXPECT_EQ(made.lfWidth, 3);
  EXPECT_EQ(made.lfWeight, FW_BOLD);
  EXPECT_EQ(made.lfItalic, TRUE);
  EXPECT_STREQ(made.lfFaceName, "Face");
}

}  // namespace
}  // namespace quorvel::testing
