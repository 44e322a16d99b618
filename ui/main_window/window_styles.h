// How an entry's settings become window styles, fonts and colours.
#pragma once

#include <windows.h>

#include "common/unique_handle.h"
#include "ui/main_window/window_description.h"

namespace quorvel::ui {

struct WindowStyles {
  DWORD style;
  DWORD ex_style;
};

// The main window's style: caption, frame and caption buttons follow from the border, the title,
// the control box and the two button settings. `title` is the current title.
DWORD MainWindowStyle(const WindowSettings& settings, const char* title);
// The caption-bar bits alone (WS_CAPTION, WS_SYSMENU), as derived again after a title change.
DWORD CaptionBarStyle(const WindowSettings& settings, const char* title);

// A control's style and extended style as given to CreateWindowExA, before it is shown; the
// text box's WS_EX_CLIENTEDGE is set after creation and is not part of `ex_style`.
WindowStyles ControlCreationStyles(const Entry& control);
// The text box's extended style, set once the box exists.
DWORD TextBoxExStyle(const TextBoxSettings& settings);

// A font made from a stored setting with the character set, precisions, quality and pitch
// replaced, so that the system's font mapper chooses, and its height and width scaled to the
// DPI; empty when there is no setting or the font cannot be made (the caller then uses the
// system's GUI font, SystemGuiFont).
unique_hfont MakeFont(const FontSetting& setting, UINT dpi = 96);
LOGFONTA FontRequest(const LOGFONTA& stored, UINT dpi = 96);

// The font the system gives controls without one of their own: DEFAULT_GUI_FONT, which the
// system makes for its own DPI. At another DPI (a monitor of another scale) a copy of it scaled
// from the system DPI is made and returned in `made`, which the caller keeps while it is in use.
HFONT SystemGuiFont(UINT dpi, unique_hfont& made);

// A background or text colour: the system default stands for COLOR_BTNFACE, read each time.
COLORREF ResolveBackground(COLORREF colour);

// Whether the user has high contrast on (SPI_GETHIGHCONTRAST).
bool SystemHighContrast();
// The colour a part is drawn in: the described one (a background already resolved), or, while high contrast is on, the system's
// colour for that part (COLOR_WINDOWTEXT, COLOR_WINDOW, COLOR_BTNFACE), so that the user's theme
// decides and the text stays readable in every one of them.
COLORREF ContrastColour(COLORREF described, int system_colour, bool high_contrast);

// Whether the control wants this key itself (no modifiers held): a multi-line text box that is
// not read-only keeps Enter.
bool TextBoxWantsEnter(const TextBoxSettings& settings);

}  // namespace quorvel::ui
