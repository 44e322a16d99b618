// Holds a built main window against the values pinned by hand (main_window_pins.h), reading it
// only with calls that work from any process: styles, rectangles, class names, WM_GETTEXT,
// WM_GETFONT, and the pixels on the screen. The same checks serve the window built in the test
// process and quorvel.exe seen from outside.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/main_window_pins.h"
#include "tests/support/window_text.h"

namespace quorvel::testing {

inline std::string ClassOf(HWND window) {
  char name[128] = {};
  return std::string(name, static_cast<std::size_t>(std::max(GetClassNameA(window, name, sizeof name), 0)));
}

inline DWORD StyleOf(HWND window) { return static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE)); }
inline DWORD ExStyleOf(HWND window) { return static_cast<DWORD>(GetWindowLongPtrA(window, GWL_EXSTYLE)); }

// A text pinned for code page 936: the bytes are what the ANSI calls must hand over there, and
// they must be the UTF-16 text in that code page.
inline void ExpectText(HWND window, std::string_view cp936, const wchar_t* wide) {
  EXPECT_EQ(WmGetTextW(window), std::wstring(wide));
  if (GetACP() == 936) {
    EXPECT_EQ(WmGetTextA(window), std::string(cp936)) << "the GBK bytes under code page 936";
  }
  wchar_t converted[256] = {};
  const int length = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, cp936.data(), static_cast<int>(cp936.size()),
                                         converted, 256);
  EXPECT_EQ(std::wstring(converted, static_cast<std::size_t>(std::max(length, 0))), std::wstring(wide))
      << "the pinned bytes are not that text in code page 936";
}

// The pinned font against a LOGFONTA that the system hands back for it.
inline void ExpectFont(const pins::Font& pinned, const LOGFONTA& made) {
  EXPECT_EQ(made.lfHeight, pinned.height);
  EXPECT_EQ(made.lfWeight, pinned.weight);
  EXPECT_STREQ(made.lfFaceName, pinned.face);
  EXPECT_EQ(made.lfWidth, 0);
  EXPECT_EQ(made.lfEscapement, 0);
  EXPECT_EQ(made.lfOrientation, 0);
  EXPECT_EQ(made.lfItalic, 0);
  EXPECT_EQ(made.lfUnderline, 0);
  EXPECT_EQ(made.lfStrikeOut, 0);
  EXPECT_EQ(made.lfCharSet, pins::kFontCharSet);
  EXPECT_EQ(made.lfOutPrecision, pins::kFontOutPrecision);
  EXPECT_EQ(made.lfClipPrecision, pins::kFontClipPrecision);
  EXPECT_EQ(made.lfQuality, pins::kFontQuality);
  EXPECT_EQ(made.lfPitchAndFamily, pins::kFontPitchAndFamily);
}

// The LOGFONTA of the font a control answers WM_GETFONT with; false when the handle cannot be
// read here (a GDI handle of another process).
inline bool ReportedFont(HWND control, LOGFONTA& font) {
  DWORD_PTR answer = 0;
  (void)SendMessageTimeoutA(control, WM_GETFONT, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer);
  const auto handle = reinterpret_cast<HFONT>(answer);
  return handle != nullptr && GetObjectA(handle, sizeof font, &font) == static_cast<int>(sizeof font);
}

// Pixels of a rectangle of the screen, as 0x00BBGGRR.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<COLORREF> values;
  COLORREF At(int x, int y) const { return values[static_cast<std::size_t>(y * width + x)]; }
};

// Copies out of a device context through a 32-bit top-down DIB.
inline Pixels CopyPixels(HDC source, int left, int top, int width, int height) {
  Pixels out;
  out.width = width;
  out.height = height;
  HDC memory = CreateCompatibleDC(source);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, dib);
  BitBlt(memory, 0, 0, width, height, source, left, top, SRCCOPY);
  GdiFlush();
  const auto* bgra = static_cast<const unsigned char*>(bits);
  out.values.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (std::size_t i = 0; i < out.values.size(); ++i) {
    out.values[i] = RGB(bgra[4 * i + 2], bgra[4 * i + 1], bgra[4 * i]);
  }
  SelectObject(memory, old);
  DeleteObject(dib);
  DeleteDC(memory);
  return out;
}

inline Pixels ScreenPixels(const RECT& screen) {
  HDC dc = GetDC(nullptr);
  Pixels out = CopyPixels(dc, screen.left, screen.top, screen.right - screen.left, screen.bottom - screen.top);
  ReleaseDC(nullptr, dc);
  return out;
}

// A font made here from the pinned values alone.
inline HFONT MakePinnedFont(const pins::Font& pinned) {
  LOGFONTA request{};
  request.lfHeight = pinned.height;
  request.lfWeight = pinned.weight;
  request.lfCharSet = pins::kFontCharSet;
  request.lfOutPrecision = pins::kFontOutPrecision;
  request.lfClipPrecision = pins::kFontClipPrecision;
  request.lfQuality = pins::kFontQuality;
  request.lfPitchAndFamily = pins::kFontPitchAndFamily;
  lstrcpynA(request.lfFaceName, pinned.face, LF_FACESIZE);
  return CreateFontIndirectA(&request);
}

// The text box's font measured through the box itself, which works from any process: with ten
// W on one line and one on the next, the box places its characters by the width of its font and
// its lines by the font's height, which must be those of the pinned font. Replaces the box's text.
inline void ExpectTextBoxFontByMeasure(HWND box, const pins::Control& pinned) {
  ASSERT_TRUE(pinned.font.has_value());
  constexpr char kText[] = "WWWWWWWWWW\r\nW";
  DWORD_PTR ignored = 0;
  (void)SendMessageTimeoutA(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(kText), SMTO_ABORTIFHUNG, 5000, &ignored);
  const auto position = [box](WPARAM index) {
    DWORD_PTR answer = 0;
    (void)SendMessageTimeoutA(box, EM_POSFROMCHAR, index, 0, SMTO_ABORTIFHUNG, 5000, &answer);
    return POINT{static_cast<short>(LOWORD(answer)), static_cast<short>(HIWORD(answer))};
  };
  const POINT first = position(0);
  const POINT line_end = position(10);
  const POINT next_line = position(12);

  HDC dc = GetDC(nullptr);
  HFONT font = MakePinnedFont(*pinned.font);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE ten{};
  GetTextExtentPoint32A(dc, kText, 10, &ten);
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(nullptr, dc);

  EXPECT_EQ(line_end.x - first.x, ten.cx) << "ten W are not as wide as in the pinned font";
  EXPECT_EQ(next_line.y - first.y, metrics.tmHeight) << "a line is not as high as the pinned font";
  EXPECT_EQ(next_line.x, first.x);
}

// A label as the pinned values say it must look: its caption in the pinned font and colour,
// drawn the way a label draws, over the window's background. Drawn here with plain GDI calls
// and the UTF-16 text, nothing of the program's.
inline Pixels PinnedLabelImage(const pins::Control& label) {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = label.width;
  info.bmiHeader.biHeight = -label.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old_bitmap = SelectObject(memory, dib);
  RECT all{0, 0, label.width, label.height};
  HBRUSH face = CreateSolidBrush(GetSysColor(pins::kWindow.background_colour_index));
  FillRect(memory, &all, face);
  DeleteObject(face);
  HFONT font = MakePinnedFont(*label.font);
  HGDIOBJ old_font = SelectObject(memory, font);
  SetBkMode(memory, TRANSPARENT);
  SetTextColor(memory, label.text_colour);
  DrawTextW(memory, label.text, -1, &all, pins::kLabelDrawFormat);
  GdiFlush();
  Pixels out = CopyPixels(memory, 0, 0, label.width, label.height);
  SelectObject(memory, old_font);
  DeleteObject(font);
  SelectObject(memory, old_bitmap);
  DeleteObject(dib);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return out;
}

// The part of a control that shows inside the main window's client area, in screen coordinates.
inline RECT VisibleOnScreen(HWND main, HWND control) {
  RECT client{};
  GetClientRect(main, &client);
  MapWindowPoints(main, nullptr, reinterpret_cast<POINT*>(&client), 2);
  RECT control_rect{};
  GetWindowRect(control, &control_rect);
  RECT visible{};
  IntersectRect(&visible, &client, &control_rect);
  return visible;
}

// How many pixels of the label on the screen differ from the pinned drawing, and the first one.
struct LabelDifference {
  int pixels = 0;
  int text_pixels = 0;
  int x = -1, y = -1;
  COLORREF seen = 0, wanted = 0;
};

inline LabelDifference CompareLabel(HWND main, HWND label, const Pixels& expected) {
  const RECT visible = VisibleOnScreen(main, label);
  RECT label_rect{};
  GetWindowRect(label, &label_rect);
  const Pixels seen = ScreenPixels(visible);
  const COLORREF face = GetSysColor(pins::kWindow.background_colour_index);
  LabelDifference difference;
  for (int y = 0; y < seen.height; ++y) {
    for (int x = 0; x < seen.width; ++x) {
      const COLORREF want = expected.At(x + visible.left - label_rect.left, y + visible.top - label_rect.top);
      if (want != face) ++difference.text_pixels;
      if (seen.At(x, y) == want) continue;
      if (difference.pixels++ == 0) {
        difference.x = x;
        difference.y = y;
        difference.seen = seen.At(x, y);
        difference.wanted = want;
      }
    }
  }
  return difference;
}

// Whether the label on the screen is pixel for pixel the pinned drawing: font height, weight and
// face, colour and text all show in it. The window must lie on top, unobscured; a window that is
// still painting gets a moment more.
inline void ExpectLabelLooksPinned(HWND main, HWND label, const pins::Control& pinned) {
  const Pixels expected = PinnedLabelImage(pinned);
  LabelDifference difference = CompareLabel(main, label, expected);
  for (int attempt = 0; attempt < 20 && difference.pixels != 0; ++attempt) {
    Sleep(100);
    difference = CompareLabel(main, label, expected);
  }
  EXPECT_GT(difference.text_pixels, 50) << "the pinned drawing shows no text";
  EXPECT_EQ(difference.pixels, 0) << pinned.what << ": " << difference.pixels
                                  << " pixels differ from the pinned drawing, the first at " << difference.x << ","
                                  << difference.y << " of the visible part: 0x" << std::hex << difference.seen
                                  << " where the pinned drawing has 0x" << difference.wanted;
}

// A control's font as the pins ask for it, read with WM_GETFONT. A GDI handle of another process
// cannot always be read here; `must_read` says whether it has to be.
inline void ExpectControlFont(HWND control, const pins::Control& pinned, bool must_read) {
  LOGFONTA made{};
  const bool readable = ReportedFont(control, made);
  if (!readable) {
    EXPECT_FALSE(must_read) << pinned.what << ": its font cannot be read";
    return;
  }
  if (pinned.font) {
    ExpectFont(*pinned.font, made);
  } else {
    LOGFONTA stock{};
    ASSERT_GT(GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof stock, &stock), 0);
    EXPECT_EQ(made.lfHeight, stock.lfHeight) << "DEFAULT_GUI_FONT";
    EXPECT_EQ(made.lfWeight, stock.lfWeight) << "DEFAULT_GUI_FONT";
    EXPECT_STREQ(made.lfFaceName, stock.lfFaceName) << "DEFAULT_GUI_FONT";
  }
}

// The text box's colours on the screen: its background where there is no text, and text whose
// every pixel lies between the pinned text colour and the background (smoothed edges included).
// The box must hold some text, lie on top and not have the focus (no caret).
inline void ExpectTextBoxColours(HWND box, const pins::Control& pinned) {
  RECT client{};
  GetClientRect(box, &client);
  MapWindowPoints(box, nullptr, reinterpret_cast<POINT*>(&client), 2);
  const Pixels seen = ScreenPixels(client);
  ASSERT_GT(seen.width, 4);
  EXPECT_EQ(seen.At(seen.width - 3, seen.height - 3), pinned.background_colour);
  // Red on white: the red channel is the same in both, so it never changes; green and blue
  // blend alike.
  static_assert(pins::kControls[3].text_colour == 0x000000FF && pins::kControls[3].background_colour == 0x00FFFFFF);
  int off_line = 0;
  int inked = 0;
  for (const COLORREF c : seen.values) {
    if (GetRValue(c) != 255 || GetGValue(c) != GetBValue(c)) ++off_line;
    if (GetRValue(c) == 255 && GetGValue(c) == GetBValue(c) && GetGValue(c) < 96) ++inked;
  }
  EXPECT_EQ(off_line, 0) << "pixels that are no blend of the pinned text colour and background";
  EXPECT_GT(inked, 10) << "no text drawn in the text colour";
}

// Every entry of the built window against the pins, given its main window: place, size, styles,
// class, text and stacking order, and the child window behind each entry number where the caller
// can look numbers up (`by_number`, for the window built in the test process).
inline void ExpectWindowAsPinned(HWND main, const std::function<HWND(std::uint32_t)>& by_number = nullptr) {
  RECT outer{};
  ASSERT_TRUE(GetWindowRect(main, &outer));
  EXPECT_EQ(outer.right - outer.left, pins::kWindow.width);
  EXPECT_EQ(outer.bottom - outer.top, pins::kWindow.height);
  EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - pins::kWindow.width) / 2);
  EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - pins::kWindow.height) / 2);
  EXPECT_EQ(StyleOf(main), pins::kWindow.style) << std::hex << StyleOf(main);
  EXPECT_EQ(ExStyleOf(main), pins::kWindow.ex_style) << std::hex << ExStyleOf(main);
  EXPECT_EQ(ClassOf(main), pins::kWindow.class_name);
  EXPECT_EQ(static_cast<UINT>(GetClassLongA(main, GCL_STYLE)), pins::kWindow.class_style);
  ExpectText(main, pins::kWindow.title_cp936, pins::kWindow.title);

  std::vector<HWND> stacked;
  for (HWND child = GetWindow(main, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    stacked.push_back(child);
  }
  ASSERT_EQ(stacked.size(), std::size(pins::kControls));
  for (std::size_t i = 0; i < std::size(pins::kControls); ++i) {
    const pins::Control& pinned = pins::kControls[i];
    SCOPED_TRACE(pinned.what);
    HWND control = GetDlgItem(main, pinned.child_id);
    ASSERT_NE(control, nullptr) << "no child window with id " << pinned.child_id;
    EXPECT_EQ(stacked[i], control) << "the stacking order is the list order";
    if (by_number) {
      EXPECT_EQ(by_number(pinned.number), control) << "entry 0x" << std::hex << pinned.number;
    }
    EXPECT_EQ(GetParent(control), main);

    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&rect), 2);
    EXPECT_EQ(rect.left, pinned.left);
    EXPECT_EQ(rect.top, pinned.top);
    EXPECT_EQ(rect.right - rect.left, pinned.width);
    EXPECT_EQ(rect.bottom - rect.top, pinned.height);
    EXPECT_EQ(StyleOf(control), pinned.style) << std::hex << StyleOf(control);
    EXPECT_EQ(ExStyleOf(control), pinned.ex_style) << std::hex << ExStyleOf(control);
    EXPECT_EQ(IsWindowVisible(control) != FALSE, pinned.visible);
    EXPECT_EQ(lstrcmpiA(ClassOf(control).c_str(), pinned.class_name), 0) << ClassOf(control);
    ExpectText(control, pinned.text_cp936, pinned.text);
  }
}

// The control pinned under a number.
inline const pins::Control& Pinned(std::uint32_t number) {
  for (const pins::Control& control : pins::kControls) {
    if (control.number == number) return control;
  }
  throw std::out_of_range("no control pinned under this number");
}

}  // namespace quorvel::testing
