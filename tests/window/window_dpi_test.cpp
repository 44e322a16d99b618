// The window at any display scale: the described layout scaled by DPI / 96, fonts made for the
// DPI, every text inside its control. Each DPI runs in a prefix of its own whose LogPixels is set
// before anything starts (QUORVEL_EXPECT_DPI names it; unset means 96). A move to a monitor of
// another scale cannot happen under Wine, so the test answers for the monitor (the window's DPI
// source) and sends the WM_DPICHANGED the system would.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "ui/main_window/dpi.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/window_description.h"
#include "tests/window/pixels.h"
#include "tests/support/forged_messages.h"
#include "tests/support/process_resources.h"
#include "tests/window/window_test_support.h"

namespace quorvel::testing {
namespace {

namespace entry = ui::entry;

// The described places at 96 DPI, typed in: the window's outer size and each control's rectangle
// in the client area.
constexpr int kWindowWidth = 377;
constexpr int kWindowHeight = 197;
struct Place {
  std::uint32_t number;
  const char* name;
  int left, top, width, height;
};
constexpr Place kPlaces[] = {
    {entry::透明标签2, "透明标签2", 16, 0, 352, 32},   {entry::拖放对象, "拖放对象", 120, 40, 48, 24},
    {entry::透明标签1, "透明标签1", -8, 96, 384, 56},  {entry::编辑框1, "编辑框1", 8, 32, 264, 48},
    {entry::通用对话框1, "通用对话框1", 256, 88, 72, 32}, {entry::按钮1, "按钮1", 280, 32, 80, 40},
};
struct LabelLook {
  std::uint32_t number;
  LONG font_height;
  bool (*ink)(COLORREF);
  COLORREF colour;
};
constexpr LabelLook kLabels[] = {
    {entry::透明标签2, -16, &Greenish, 0x00008000},
    {entry::透明标签1, -24, &Reddish, 0x000000FF},
};
constexpr LONG kTextBoxFontHeight = -14;

// The rounding the program documents: half away from zero.
int Scaled(int value, UINT dpi) { return static_cast<int>(std::lround(value * static_cast<double>(dpi) / 96.0)); }

UINT ExpectedDpi() {
  const char* named = std::getenv("QUORVEL_EXPECT_DPI");
  return named != nullptr && *named != '\0' ? static_cast<UINT>(std::atoi(named)) : 96u;
}

UINT ScreenDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return static_cast<UINT>(dpi);
}

LOGFONTA FontOf(HWND control) {
  LOGFONTA font{};
  auto handle = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
  EXPECT_NE(handle, nullptr);
  EXPECT_EQ(GetObjectA(handle, sizeof font, &font), static_cast<int>(sizeof font));
  return font;
}

LOGFONTA StockGuiFont() {
  LOGFONTA font{};
  GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
  return font;
}

HFONT LabelFont(LONG height) {
  LOGFONTA request{};
  request.lfHeight = height;
  request.lfWeight = FW_NORMAL;
  request.lfCharSet = DEFAULT_CHARSET;
  request.lfQuality = PROOF_QUALITY;
  return CreateFontIndirectA(&request);
}

// The label's text drawn by the test itself from its UTF-16 form, with a font of the given height,
// in the label's size and format, over the window's background: where its ink lies, in label
// coordinates.
Extent ReferenceInk(HWND label, LONG font_height, bool (*ink)(COLORREF), COLORREF colour) {
  RECT client{};
  GetClientRect(label, &client);
  const std::wstring text = WindowTextW(label);
  HFONT font = LabelFont(font_height);
  const Image image = DrawnText(client.right, client.bottom, font, colour, text.c_str(), client);
  DeleteObject(font);
  return Find(image, client, ink);
}

// How wide and high a text is in a font.
SIZE ExtentIn(HFONT font, const std::wstring& text) {
  HDC screen = GetDC(nullptr);
  HGDIOBJ old = SelectObject(screen, font);
  SIZE size{};
  GetTextExtentPoint32W(screen, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
  return size;
}

// The DPI of the monitor the window is on, as the system would answer for it.
UINT monitor_dpi = 96;
UINT MonitorDpi(HWND) { return monitor_dpi; }

class Dpi : public MainWindowTest {
 protected:
  void SetUp() override {
    LoadWindow();
    monitor_dpi = ui::DpiOfWindow(Main());
    window_->SetDpiSource(&MonitorDpi);
  }

  void Settle() {
    RedrawWindow(Main(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Pump(layer_, std::chrono::milliseconds(80));
  }

  RECT PlaceInClient(HWND control) const {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, Main(), reinterpret_cast<POINT*>(&r), 2);
    return r;
  }

  // Places, fonts and the labels' drawn text, all for one DPI.
  void ExpectLayoutFor(UINT dpi) {
    for (const Place& p : kPlaces) {
      SCOPED_TRACE(p.name);
      const RECT r = PlaceInClient(Control(p.number));
      EXPECT_EQ(r.left, Scaled(p.left, dpi));
      EXPECT_EQ(r.top, Scaled(p.top, dpi));
      EXPECT_EQ(r.right - r.left, Scaled(p.width, dpi));
      EXPECT_EQ(r.bottom - r.top, Scaled(p.height, dpi));
    }
    EXPECT_EQ(FontOf(Control(entry::编辑框1)).lfHeight, Scaled(kTextBoxFontHeight, dpi));
    // The button has no font of its own: the system's GUI font, which the system makes for its
    // own DPI, scaled from there.
    const LOGFONTA stock = StockGuiFont();
    const LOGFONTA button = FontOf(Control(entry::按钮1));
    EXPECT_EQ(button.lfHeight, MulDiv(stock.lfHeight, static_cast<int>(dpi), static_cast<int>(ScreenDpi())));
    EXPECT_STREQ(button.lfFaceName, stock.lfFaceName);

    const Image image = Capture(Main(), false);
    for (const LabelLook& look : kLabels) {
      SCOPED_TRACE(look.number);
      HWND label = Control(look.number);
      const RECT place = PlaceInClient(label);
      const Extent drawn = Find(image, place, look.ink);
      Extent expected = ReferenceInk(label, Scaled(look.font_height, dpi), look.ink, look.colour);
      ASSERT_FALSE(drawn.Empty());
      ASSERT_FALSE(expected.Empty());
      // Same font, same place: the same ink, to the pixel (the label's own left columns lie
      // outside the client area and are not compared).
      EXPECT_EQ(drawn.top - place.top, expected.top);
      EXPECT_EQ(drawn.bottom - place.top, expected.bottom);
      EXPECT_EQ(drawn.left - place.left, expected.left);
      EXPECT_EQ(drawn.right - place.left, expected.right);
    }
  }
};

TEST_F(Dpi, LayoutIsTheDescribedOneScaled) {
  const UINT dpi = ui::DpiOfWindow(Main());
  ASSERT_EQ(dpi, ExpectedDpi()) << "the prefix's LogPixels did not take effect";
  ASSERT_EQ(ScreenDpi(), dpi);
  RECT outer{};
  ASSERT_TRUE(GetWindowRect(Main(), &outer));
  EXPECT_EQ(outer.right - outer.left, Scaled(kWindowWidth, dpi));
  EXPECT_EQ(outer.bottom - outer.top, Scaled(kWindowHeight, dpi));
  EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - Scaled(kWindowWidth, dpi)) / 2) << "centred";
  EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - Scaled(kWindowHeight, dpi)) / 2) << "centred";
  if (dpi == 96) {
    EXPECT_EQ(FontOf(Control(entry::按钮1)).lfHeight, StockGuiFont().lfHeight) << "the stock font itself at 96";
  }
  Settle();
  ExpectLayoutFor(dpi);
}

TEST_F(Dpi, EveryTextFitsInsideItsControl) {
  const UINT dpi = ui::DpiOfWindow(Main());
  struct Text {
    std::uint32_t label;
    LONG font_height;
    const wchar_t* text;
  };
  // The longest texts each label shows: its first caption, and the answer with two digits.
  for (const Text t : {Text{entry::透明标签2, -16, L" 可以拖入程序到文本框，也可以选择文件"},
                       Text{entry::透明标签1, -24, L"     您的程序为："},
                       Text{entry::透明标签1, -24, L"  您的程序为：64位程序"}}) {
    SCOPED_TRACE(t.label);
    HFONT font = LabelFont(Scaled(t.font_height, dpi));
    const SIZE size = ExtentIn(font, t.text);
    DeleteObject(font);
    RECT client{};
    GetClientRect(Control(t.label), &client);
    EXPECT_LE(size.cx, client.right);
    EXPECT_LE(size.cy, client.bottom);
  }
  // The button's caption, in the button's own font, inside its edges.
  HWND button = Control(entry::按钮1);
  const SIZE size = ExtentIn(reinterpret_cast<HFONT>(SendMessageA(button, WM_GETFONT, 0, 0)), L"选择文件");
  RECT client{};
  GetClientRect(button, &client);
  const int edge = GetSystemMetrics(SM_CXEDGE) * 2;
  EXPECT_LE(size.cx, client.right - 2 * edge);
  EXPECT_LE(size.cy, client.bottom - 2 * edge);
}

TEST_F(Dpi, FollowsAMoveToAMonitorOfAnotherScale) {
  const UINT start = ui::DpiOfWindow(Main());
  window_->WriteContent("C:\\quorvel\\x.exe");
  window_->WriteCaption(entry::透明标签1, "  64");
  window_->SetTitle("Q64");
  Settle();
  // The counter must see a font come and go, or it proves nothing.
  const ResourceCount before_probe = CountGdiObjects();
  HFONT probe = LabelFont(-12);
  const ResourceCount with_probe = CountGdiObjects();
  DeleteObject(probe);
  ASSERT_EQ(with_probe.count, before_probe.count + 1) << "counting by " << before_probe.method;
  // The first round also fills the system's caches (its caption and menu fonts for each scale);
  // the second must leave exactly as many objects as it found.
  ResourceCount before{};
  for (int round = 0; round < 2; ++round) {
    if (round == 1) before = CountGdiObjects();
    for (const UINT next : {192u, 120u, 144u, start}) {
      SCOPED_TRACE(next);
      RECT suggested{100, 80, 100 + Scaled(kWindowWidth, next), 80 + Scaled(kWindowHeight, next)};
      monitor_dpi = next;
      SendMessageA(Main(), WM_DPICHANGED, MAKEWPARAM(next, next), reinterpret_cast<LPARAM>(&suggested));
      Settle();
      RECT outer{};
      GetWindowRect(Main(), &outer);
      EXPECT_EQ(outer.left, suggested.left);
      EXPECT_EQ(outer.top, suggested.top);
      EXPECT_EQ(outer.right, suggested.right);
      EXPECT_EQ(outer.bottom, suggested.bottom);
      ExpectLayoutFor(next);
      EXPECT_EQ(WindowTextA(Main()), "Q64");
      EXPECT_EQ(window_->ReadContent(), "C:\\quorvel\\x.exe");
      EXPECT_EQ(WindowTextA(Control(entry::透明标签1)), "  64");
    }
  }
  Settle();
  const ResourceCount after = CountGdiObjects();
  std::printf("GDI objects by %s: %ld before, %ld after four scale changes\n", before.method, before.count,
              after.count);
  EXPECT_EQ(after.count, before.count) << "the fonts of an earlier scale are freed";
}

// What the system does when a tool in another process moves the window onto a monitor of another
// scale: the move reaches the window as messages sent from that other thread, and while the
// window handles them the system sends it WM_DPICHANGED from the window's own thread. The window
// must follow it; it takes the size for the new DPI and stays where the tool put it.
const RECT* dpi_suggestion = nullptr;
WNDPROC window_procedure = nullptr;
LRESULT CALLBACK AsTheSystemOnAMove(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  const LRESULT result = CallWindowProcA(window_procedure, hwnd, message, wparam, lparam);
  if (message == WM_WINDOWPOSCHANGED && dpi_suggestion != nullptr && InSendMessage() != FALSE) {
    const RECT* suggested = dpi_suggestion;
    dpi_suggestion = nullptr;
    SendMessageA(hwnd, WM_DPICHANGED, MAKEWPARAM(monitor_dpi, monitor_dpi), reinterpret_cast<LPARAM>(suggested));
  }
  return result;
}

TEST_F(Dpi, FollowsAMoveByAnotherProgramOntoAMonitorOfAnotherScale) {
  const UINT start = monitor_dpi;
  window_procedure =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrA(Main(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AsTheSystemOnAMove)));
  int step = 0;
  for (const UINT next : {144u, 120u, start}) {
    SCOPED_TRACE(next);
    // A place of its own for every step: a move to where the window already is sends nothing.
    const int left = 200 + 40 * ++step;
    const RECT suggested{left, 60, left + Scaled(kWindowWidth, next), 60 + Scaled(kWindowHeight, next)};
    monitor_dpi = next;
    dpi_suggestion = &suggested;
    std::atomic<bool> moved{false};
    std::thread tool([&] {
      (void)SetWindowPos(Main(), nullptr, left, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      moved = true;
    });
    EXPECT_TRUE(PumpUntil(layer_, [&] { return moved.load(); }));
    tool.join();
    EXPECT_EQ(dpi_suggestion, nullptr) << "the move did not reach the window as sent messages";
    dpi_suggestion = nullptr;
    Settle();
    RECT outer{};
    GetWindowRect(Main(), &outer);
    EXPECT_EQ(outer.left, suggested.left);
    EXPECT_EQ(outer.top, suggested.top);
    EXPECT_EQ(outer.right - outer.left, Scaled(kWindowWidth, next));
    EXPECT_EQ(outer.bottom - outer.top, Scaled(kWindowHeight, next));
    ExpectLayoutFor(next);
  }
  SetWindowLongPtrA(Main(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(window_procedure));
}

// The system hands its rectangle over on the stack of the window's thread. One that this thread
// sends from anywhere else (here, from static storage) is no rectangle of the system's: the window
// takes the new DPI, keeps its place and takes its size for that DPI.
TEST_F(Dpi, ARectangleOffTheThreadsStackIsNotRead) {
  const UINT start = monitor_dpi;
  RECT before{};
  ASSERT_TRUE(GetWindowRect(Main(), &before));
  for (const UINT next : {start == 144u ? 192u : 144u, start}) {
    SCOPED_TRACE(next);
    static RECT elsewhere{};
    elsewhere = {5, 7, 5 + Scaled(kWindowWidth, next) + 31, 7 + Scaled(kWindowHeight, next) + 17};
    monitor_dpi = next;
    SendMessageA(Main(), WM_DPICHANGED, MAKEWPARAM(next, next), reinterpret_cast<LPARAM>(&elsewhere));
    Settle();
    RECT outer{};
    GetWindowRect(Main(), &outer);
    EXPECT_EQ(outer.left, before.left);
    EXPECT_EQ(outer.top, before.top);
    EXPECT_EQ(outer.right - outer.left, Scaled(kWindowWidth, next));
    EXPECT_EQ(outer.bottom - outer.top, Scaled(kWindowHeight, next));
    ExpectLayoutFor(next);
  }
}

// Another program's copies of the message, with rectangles that point nowhere or none at all.
// Posted, they are dropped. Sent from another thread, the window asks the system for its DPI: a
// copy for another DPI than the window's changes nothing, and one for the window's own (the
// monitor's scale has changed) rescales it without reading the rectangle.
TEST_F(Dpi, ForgedCopiesNeverMoveTheWindowNorReadTheirRectangle) {
  UINT current = monitor_dpi;
  RECT before{};
  ASSERT_TRUE(GetWindowRect(Main(), &before));
  for (const ForgedMessage& f : kForgedSystemMessages) {
    if (f.message != WM_DPICHANGED) continue;
    const UINT said = LOWORD(f.wparam);
    for (const UINT monitor : {current, said}) {
      SCOPED_TRACE(std::string(f.what) + ", the monitor at " + std::to_string(monitor));
      monitor_dpi = monitor;
      ASSERT_TRUE(PostMessageA(Main(), f.message, f.wparam, f.lparam));
      Pump(layer_, std::chrono::milliseconds(30));
      RECT outer{};
      GetWindowRect(Main(), &outer);
      EXPECT_EQ(outer.right - outer.left, Scaled(kWindowWidth, current)) << "posted";

      std::atomic<bool> answered{false};
      std::thread sender([&] {
        DWORD_PTR ignored = 0;
        (void)SendMessageTimeoutA(Main(), f.message, f.wparam, f.lparam, SMTO_NORMAL, 5000, &ignored);
        answered = true;
      });
      EXPECT_TRUE(PumpUntil(layer_, [&] { return answered.load(); }));
      sender.join();
      Settle();
      if (monitor == said) current = said;
      GetWindowRect(Main(), &outer);
      EXPECT_EQ(outer.left, before.left) << "the window keeps its place";
      EXPECT_EQ(outer.top, before.top) << "the window keeps its place";
      EXPECT_EQ(outer.right - outer.left, Scaled(kWindowWidth, current));
      EXPECT_EQ(outer.bottom - outer.top, Scaled(kWindowHeight, current));
      ExpectLayoutFor(current);
    }
  }
}

}  // namespace
}  // namespace quorvel::testing
