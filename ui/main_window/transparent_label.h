// A label that paints only its text, over whatever lies beneath it.
#pragma once

#include <windows.h>

#include <string>

#include "ui/main_window/base_window.h"
#include "ui/main_window/window_description.h"

namespace quorvel::ui {

class TransparentLabel : public BaseWindow<TransparentLabel> {
 public:
  static constexpr UINT kClassStyles = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;

  explicit TransparentLabel(const LabelSettings& settings);

  // Creates the label window, hidden, with its caption as window text.
  [[nodiscard]] bool Create(HINSTANCE instance, HWND parent, const RECT& place, DWORD style,
                            DWORD ex_style, int child_id);
  // The DPI its font is made for at each paint.
  void SetDpi(UINT dpi);

  void SetCaption(const char* text);
  // Its caption changes are spoken as they come (the answer).
  void MakeLiveRegion();
  // Under high contrast the text takes the system's window-text colour.
  void SetHighContrast(bool on);

 private:
  friend class BaseWindow<TransparentLabel>;
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam);
  void OnNcDestroy() {}
  void OnPaint();
  void OnSetFocus(HWND previous);
  void RepaintBeneath();

  const LabelSettings& settings_;
  std::string caption_;
  bool live_region_ = false;
  bool live_setting_given_ = false;
  bool high_contrast_ = false;
  UINT dpi_ = 96;
};

}  // namespace quorvel::ui
