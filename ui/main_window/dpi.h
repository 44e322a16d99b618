// Display scaling: the described layout is in pixels at 96 DPI; at any other DPI every number of
// it goes through ScaleForDpi, and nowhere else is a number scaled.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ui/main_window/window_description.h"

namespace quorvel::ui {

inline constexpr UINT kDesignDpi = 96;

// value × dpi / 96, rounded half away from zero, so that a negative number (a font height, the
// label that starts left of the client area) scales as its positive twin does.
constexpr int ScaleForDpi(int value, UINT dpi) {
  const std::int64_t product = static_cast<std::int64_t>(value) * dpi;
  const std::int64_t half = kDesignDpi / 2;
  return static_cast<int>(product >= 0 ? (product + half) / kDesignDpi : -((-product + half) / kDesignDpi));
}
static_assert(ScaleForDpi(377, 96) == 377 && ScaleForDpi(377, 144) == 566 && ScaleForDpi(-8, 120) == -10);

// An entry's rectangle (left, top, right, bottom in its parent's client area) at a DPI.
RECT ScaledRect(const Entry& entry, UINT dpi);

// The DPI the system runs at (the primary monitor's at sign-in): GetDpiForSystem where the
// system has it (Windows 10 1607 on), otherwise the screen's LOGPIXELSX, as on Windows 7 and 8.1.
UINT SystemDpi();
// The DPI of the monitor a window is on: GetDpiForWindow where the system has it (Windows 10
// 1607 on), otherwise the monitor's own (GetDpiForMonitor, Windows 8.1 on), otherwise the system
// DPI, which older systems use for every monitor.
UINT DpiOfWindow(HWND hwnd);

}  // namespace quorvel::ui
