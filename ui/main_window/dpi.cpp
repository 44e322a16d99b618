#include "ui/main_window/dpi.h"

#include "common/system_function.h"

namespace quorvel::ui {

RECT ScaledRect(const Entry& entry, UINT dpi) {
  const int left = ScaleForDpi(entry.left, dpi);
  const int top = ScaleForDpi(entry.top, dpi);
  return RECT{left, top, left + ScaleForDpi(entry.width, dpi), top + ScaleForDpi(entry.height, dpi)};
}

UINT SystemDpi() {
  using GetDpiForSystemFn = UINT(WINAPI*)();
  static const auto get_dpi_for_system = LookUp<GetDpiForSystemFn>("user32.dll", "GetDpiForSystem");
  if (get_dpi_for_system != nullptr) {
    const UINT dpi = get_dpi_for_system();
    if (dpi != 0) return dpi;
  }
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return kDesignDpi;
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  (void)ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : kDesignDpi;
}

UINT DpiOfWindow(HWND hwnd) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto get_dpi_for_window = LookUp<GetDpiForWindowFn>("user32.dll", "GetDpiForWindow");
  if (get_dpi_for_window != nullptr && hwnd != nullptr) {
    const UINT dpi = get_dpi_for_window(hwnd);
    if (dpi != 0) return dpi;
  }
  return SystemDpi();
}

}  // namespace quorvel::ui
