/*
 * Scales described entries to a DPI and finds the DPI of the system or of one window. Newer user32
 * and shcore functions are looked up at run time, and older calls are used where they are missing.
 * DpiOfWindow falls back to SystemDpi, which falls back to kDesignDpi.
 */
#include "ui/main_window/dpi.h"

#include "common/system_function.h"
#include "common/system_library.h"

namespace quorvel::ui {

RECT ScaledRect(const Entry& entry, UINT dpi) {
  const int left = ScaleForDpi(entry.left, dpi);
  const int top = ScaleForDpi(entry.top, dpi);
  // Right and bottom come from the scaled left plus the scaled width, so the size rounds on its
  // own. At 144 DPI, left 10 and width 15 give left 15 and right 15 + 23 = 38.
  return RECT{left, top, left + ScaleForDpi(entry.width, dpi), top + ScaleForDpi(entry.height, dpi)};
}

UINT SystemDpi() {
  using GetDpiForSystemFn = UINT(WINAPI*)();
  // The static lookup runs once per process, and a missing export is remembered as null.
  static const auto get_dpi_for_system = LookUp<GetDpiForSystemFn>("user32.dll", "GetDpiForSystem");
  if (get_dpi_for_system != nullptr) {
    const UINT dpi = get_dpi_for_system();
    if (dpi != 0) return dpi;
  }
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return kDesignDpi;
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  (void)ReleaseDC(nullptr, screen);
  // A zero or negative LOGPIXELSX, like a missing screen DC, gives the design DPI.
  return dpi > 0 ? static_cast<UINT>(dpi) : kDesignDpi;
}

UINT DpiOfWindow(HWND hwnd) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto get_dpi_for_window = LookUp<GetDpiForWindowFn>("user32.dll", "GetDpiForWindow");
  if (get_dpi_for_window != nullptr && hwnd != nullptr) {
    const UINT dpi = get_dpi_for_window(hwnd);
    if (dpi != 0) return dpi;
  }
  // When GetDpiForWindow exists but answers 0, the monitor query is skipped and the system DPI is
  // used.
  if (get_dpi_for_window == nullptr && hwnd != nullptr) {
    // Only on a system without GetDpiForWindow, and only once the window exists: the start of a
    // current system loads nothing for this.
    using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    static const auto get_dpi_for_monitor =
        LookUp<GetDpiForMonitorFn>(LoadSystemLibrary(L"shcore.dll"), "GetDpiForMonitor");
    constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI
    UINT x = 0;
    UINT y = 0;
    if (get_dpi_for_monitor != nullptr &&
        SUCCEEDED(get_dpi_for_monitor(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), kEffectiveDpi, &x, &y)) &&
        x != 0) {
      return x;
    }
  }
  return SystemDpi();
}

}  // namespace quorvel::ui
