/*
 * Turns a description entry's settings into the styles, extended styles, fonts and colours used to
 * create and paint windows. Control styles start from one common child base, and each kind adds
 * its own bits on top. The main window's caption bits have their own routine so they can be
 * derived again when the title changes. Fonts are made for a given DPI, either from a stored
 * LOGFONTA or by scaling the stock GUI font. Colours turn the system-default marker and high
 * contrast into real colours at each call.
 */
#include "ui/main_window/window_styles.h"

#include <cstring>

#include "ui/main_window/dpi.h"

namespace quorvel::ui {
namespace {

bool IsEmpty(const char* text) { return text == nullptr || *text == '\0'; }

// Only the common flags are mapped here; no WS_VISIBLE is added, so each control is created
// hidden.
DWORD CommonChildStyle(const Entry& control) {
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
  if (control.tab_stop) style |= WS_TABSTOP;
  if (control.disabled) style |= WS_DISABLED;
  return style;
}

// Example: a multi-line box with ScrollBars::Vertical gets ES_MULTILINE, ES_AUTOVSCROLL,
// ES_WANTRETURN and WS_VSCROLL but not ES_AUTOHSCROLL, so its lines wrap.
DWORD TextBoxStyle(const TextBoxSettings& s) {
  DWORD style = 0;
  if (s.multi_line) style |= ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
  if (s.scroll_bars == ScrollBars::Vertical || s.scroll_bars == ScrollBars::Both) style |= WS_VSCROLL;
  const bool horizontal = s.scroll_bars == ScrollBars::Horizontal || s.scroll_bars == ScrollBars::Both;
  if (horizontal) style |= WS_HSCROLL;
  // Without a horizontal bar a multi-line box wraps its lines at its right edge.
  if (horizontal || !s.multi_line) style |= ES_AUTOHSCROLL;
  // Left alignment and normal input add nothing, because ES_LEFT is zero and the enum allows only
  // one mode.
  if (s.alignment == HorizontalAlignment::Centre) style |= ES_CENTER;
  if (s.alignment == HorizontalAlignment::Right) style |= ES_RIGHT;
  if (s.input_mode == InputMode::ReadOnly) style |= ES_READONLY;
  if (s.input_mode == InputMode::Password) style |= ES_PASSWORD;
  if (s.case_conversion == CaseConversion::Upper) style |= ES_UPPERCASE;
  if (s.case_conversion == CaseConversion::Lower) style |= ES_LOWERCASE;
  if (!s.hide_selection) style |= ES_NOHIDESEL;
  return style;
}

DWORD ButtonStyle(const ButtonSettings& s) {
  DWORD style = s.type == ButtonType::Default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
  switch (s.horizontal_alignment) {
    case HorizontalAlignment::Left: style |= BS_LEFT; break;
    case HorizontalAlignment::Centre: style |= BS_CENTER; break;
    case HorizontalAlignment::Right: style |= BS_RIGHT; break;
  }
  switch (s.vertical_alignment) {
    case VerticalAlignment::Top: style |= BS_TOP; break;
    case VerticalAlignment::Centre: style |= BS_VCENTER; break;
    case VerticalAlignment::Bottom: style |= BS_BOTTOM; break;
  }
  // A non-empty picture makes this a bitmap button.
  if (!IsEmpty(s.picture)) style |= BS_BITMAP;
  // Multi-line so that a long caption wraps inside the button instead of being cut.
  return style | BS_MULTILINE;
}

}  // namespace

// With no border there is no caption bar, even when there is a title. Otherwise a non-empty title
// or a control box asks for WS_CAPTION, and only the control box adds the system menu.
DWORD CaptionBarStyle(const WindowSettings& settings, const char* title) {
  if (settings.border == Border::None) return 0;
  DWORD style = 0;
  if (!IsEmpty(title) || settings.control_box) style |= WS_CAPTION;
  if (settings.control_box) style |= WS_SYSMENU;
  return style;
}

// WS_CLIPCHILDREN keeps the window's own painting off its controls. The maximise and minimise bits
// follow their settings whatever the border is.
DWORD MainWindowStyle(const WindowSettings& settings, const char* title) {
  DWORD style = WS_CLIPCHILDREN;
  if (settings.border != Border::None) {
    style |= CaptionBarStyle(settings, title) | WS_DLGFRAME;
    if (settings.border == Border::Sizable) style |= WS_THICKFRAME;
  }
  if (settings.maximise_button) style |= WS_MAXIMIZEBOX;
  if (settings.minimise_button) style |= WS_MINIMIZEBOX;
  return style;
}

WindowStyles ControlCreationStyles(const Entry& control) {
  const DWORD common = CommonChildStyle(control);
  switch (control.kind) {
    case EntryKind::TextBox:
      return {common | TextBoxStyle(std::get<TextBoxSettings>(control.settings)), 0};
    case EntryKind::PushButton:
      return {common | ButtonStyle(std::get<ButtonSettings>(control.settings)), 0};
    case EntryKind::TransparentLabel:
      // Transparent: the windows beneath are painted first, and the parent's WS_CLIPCHILDREN
      // does not cut the label's area out of the parent's painting.
      return {common, WS_EX_TRANSPARENT};
    // These kinds need nothing beyond the common bits here.
    case EntryKind::FileChooser:
    case EntryKind::DropTarget:
    case EntryKind::Window:
      break;
  }
  return {common, 0};
}

DWORD TextBoxExStyle(const TextBoxSettings& settings) {
  return settings.border == TextBoxBorder::Sunken ? WS_EX_CLIENTEDGE : 0;
}

// Face, weight, italic and the other stored fields are kept; only the size and the fields left to
// the font mapper change.
LOGFONTA FontRequest(const LOGFONTA& stored, UINT dpi) {
  LOGFONTA request = stored;
  request.lfHeight = ScaleForDpi(stored.lfHeight, dpi);
  request.lfWidth = ScaleForDpi(stored.lfWidth, dpi);
  request.lfCharSet = DEFAULT_CHARSET;
  request.lfOutPrecision = OUT_DEFAULT_PRECIS;
  request.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  request.lfQuality = PROOF_QUALITY;
  request.lfPitchAndFamily = DEFAULT_PITCH;
  return request;
}

// An empty handle comes back both when there is no setting and when CreateFontIndirectA fails.
unique_hfont MakeFont(const FontSetting& setting, UINT dpi) {
  if (!setting) return unique_hfont{};
  const LOGFONTA request = FontRequest(*setting, dpi);
  return unique_hfont{CreateFontIndirectA(&request)};
}

// `made` is reset first, so a font made for an earlier DPI is released on every call, including
// when the stock font is returned. Example: at system DPI 96 and requested DPI 144, a stock height
// of -12 becomes MulDiv(-12, 144, 96) = -18.
HFONT SystemGuiFont(UINT dpi, unique_hfont& made) {
  auto* stock = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  made.reset();
  const UINT system_dpi = SystemDpi();
  if (dpi == system_dpi) return stock;
  LOGFONTA scaled{};
  // If the stock font's LOGFONTA cannot be read whole, the unscaled stock font is used.
  if (GetObjectA(stock, sizeof scaled, &scaled) != static_cast<int>(sizeof scaled)) return stock;
  scaled.lfHeight = MulDiv(scaled.lfHeight, static_cast<int>(dpi), static_cast<int>(system_dpi));
  scaled.lfWidth = MulDiv(scaled.lfWidth, static_cast<int>(dpi), static_cast<int>(system_dpi));
  made.reset(CreateFontIndirectA(&scaled));
  return made ? made.get() : stock;
}

// Only the exact marker value maps to COLOR_BTNFACE. The system colour is read on each call, so a
// theme change is picked up.
COLORREF ResolveBackground(COLORREF colour) {
  return colour == kSystemDefaultColour ? GetSysColor(COLOR_BTNFACE) : colour;
}

// If the query fails, high contrast counts as off.
bool SystemHighContrast() {
  HIGHCONTRASTA state{};
  state.cbSize = sizeof state;
  return SystemParametersInfoA(SPI_GETHIGHCONTRAST, sizeof state, &state, 0) != FALSE &&
         (state.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

COLORREF ContrastColour(COLORREF described, int system_colour, bool high_contrast) {
  return high_contrast ? GetSysColor(system_colour) : described;
}

bool TextBoxWantsEnter(const TextBoxSettings& settings) {
  return settings.multi_line && settings.input_mode != InputMode::ReadOnly;
}

}  // namespace quorvel::ui
