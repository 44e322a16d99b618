#include "ui/main_window/transparent_label.h"

#include <oleacc.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/code_page.h"
#include "common/unique_handle.h"
#include "ui/main_window/accessibility.h"
#include "ui/main_window/window_styles.h"
#include "ui/main_window/window_text.h"

namespace quorvel::ui {
namespace {

// One line, left, vertically centred, not clipped; without DT_NOPREFIX an ampersand underlines
// the character after it.
constexpr UINT kDrawFormat = DT_NOCLIP | DT_LEFT | DT_SINGLELINE | DT_VCENTER;
static_assert(kDrawFormat == 0x124);

// Every visible descendant, depth first: a window's children before the window itself,
// siblings from the top of the stacking order down.
void CollectVisibleDescendants(HWND parent, std::vector<HWND>& out) {
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (IsWindowVisible(child) == FALSE) continue;
    CollectVisibleDescendants(child, out);
    out.push_back(child);
  }
}

}  // namespace

TransparentLabel::TransparentLabel(const LabelSettings& settings)
    : settings_(settings), caption_(settings.Caption != nullptr ? settings.Caption : "") {}

bool TransparentLabel::Create(HINSTANCE instance, HWND parent, const RECT& place, DWORD style,
                              DWORD ex_style, int child_id) {
  hwnd_ = CreateBound(ex_style, kLabelClass, caption_.c_str(), style, place, parent,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(child_id)), instance);
  return hwnd_ != nullptr;
}

void TransparentLabel::SetDpi(UINT dpi) {
  dpi_ = dpi;
  if (hwnd_ != nullptr) (void)InvalidateRect(hwnd_, nullptr, FALSE);
}

void TransparentLabel::SetCaption(const char* text) {
  caption_ = text != nullptr ? text : "";
  if (hwnd_ == nullptr) return;
  (void)SetWindowTextA(hwnd_, caption_.c_str());
  RepaintBeneath();
  // The system raises nothing for a window text of a class of our own; a screen reader learns
  // of the new answer only from this.
  accessibility::AnnounceNameChange(hwnd_, live_region_);
}

void TransparentLabel::MakeLiveRegion() { live_region_ = true; }

void TransparentLabel::SetHighContrast(bool on) {
  high_contrast_ = on;
  if (hwnd_ != nullptr) RepaintBeneath();
}

// The label paints no background, so whatever lies beneath it is painted again first, or the
// old text would stay visible around the new one.
void TransparentLabel::RepaintBeneath() {
  HWND top = GetAncestor(hwnd_, GA_ROOT);
  if (top == nullptr) return;
  RECT label_screen{};
  (void)GetWindowRect(hwnd_, &label_screen);

  RECT in_top = label_screen;
  (void)MapWindowPoints(nullptr, top, reinterpret_cast<POINT*>(&in_top), 2);
  (void)InvalidateRect(top, &in_top, TRUE);
  (void)UpdateWindow(top);

  std::vector<HWND> windows;
  CollectVisibleDescendants(top, windows);
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    RECT window_screen{};
    RECT overlap{};
    if (GetWindowRect(*it, &window_screen) == FALSE) continue;
    if (IntersectRect(&overlap, &window_screen, &label_screen) == FALSE) continue;
    (void)MapWindowPoints(nullptr, *it, reinterpret_cast<POINT*>(&overlap), 2);
    (void)RedrawWindow(*it, &overlap, nullptr,
                       RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ERASENOW | RDW_UPDATENOW);
  }
  (void)InvalidateRect(hwnd_, nullptr, FALSE);
}

LRESULT TransparentLabel::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_SETFOCUS:
      OnSetFocus(reinterpret_cast<HWND>(wparam));
      return 0;
    case WM_GETOBJECT:
      // The live setting is given on the first request, before anything is answered: the window
      // opens without loading the accessibility library, and no screen reader has read the label
      // before it asks.
      if (live_region_ && !live_setting_given_) {
        live_setting_given_ = true;
        accessibility::MakePoliteLiveRegion(hwnd_);
      }
      // Static text, named by its caption, as a system label is.
      if (const auto answer = accessibility::AnswerGetObject(hwnd_, wparam, lparam, {ROLE_SYSTEM_STATICTEXT, {}})) {
        return *answer;
      }
      return DefWindowProcA(hwnd_, message, wparam, lparam);
    default:
      return DefWindowProcA(hwnd_, message, wparam, lparam);
  }
}

void TransparentLabel::OnPaint() {
  paint_scope paint(hwnd_);
  const std::string text = WindowText(hwnd_);
  if (text.empty()) return;
  RECT client{};
  (void)GetClientRect(hwnd_, &client);

  // Made for this paint and deleted at its end (after the old font is back in the DC).
  unique_hfont font = MakeFont(settings_.font, dpi_);
  HGDIOBJ chosen = font ? static_cast<HGDIOBJ>(font.get()) : SystemGuiFont(dpi_, font);
  select_scope selected(paint.dc(), chosen);
  (void)SetBkMode(paint.dc(), TRANSPARENT);
  (void)SetTextColor(paint.dc(), ContrastColour(settings_.text_colour, COLOR_WINDOWTEXT, high_contrast_));
  // GDI reads the bytes of its ANSI text calls in the code page of the font's character set,
  // never in UTF-8, the process's code page under the manifest: the caption is drawn from its
  // UTF-16 form, the same characters under every code page.
  const std::wstring wide = WideFrom(text);
  (void)DrawTextW(paint.dc(), wide.c_str(), static_cast<int>(wide.size()), &client, kDrawFormat);
}

// A label never keeps the focus: it goes back where it came from, or to the window, which
// passes it on to its focus order.
void TransparentLabel::OnSetFocus(HWND previous) {
  char class_name[64] = {};
  const bool back_possible = previous != nullptr && IsWindow(previous) != FALSE &&
                             GetAncestor(previous, GA_ROOT) == GetAncestor(hwnd_, GA_ROOT) &&
                             GetClassNameA(previous, class_name, sizeof class_name) > 0 &&
                             lstrcmpA(class_name, kLabelClass) != 0;
  (void)SetFocus(back_possible ? previous : GetParent(hwnd_));
}

}  // namespace quorvel::ui
