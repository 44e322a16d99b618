#include "ui/main_window/controls.h"

#include <type_traits>

#include "ui/main_window/accessibility.h"
#include "ui/main_window/dpi.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/system_messages.h"
#include "ui/main_window/window_styles.h"
#include "ui/main_window/window_table.h"

namespace quorvel::ui {
namespace {

// The system's controls of this thread that are subclassed, each with its control.
thread_local WindowTable<SystemControl> subclassed;

// A component's host is made only through ComponentHost::Create, which sets this meanwhile.
thread_local bool making_host = false;

// The hosts' procedure: the system's default, with the messages only the system sends taken from
// the system alone.
LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (IsSystemOnly(message) && !FromTheSystem(hwnd, message, making_host)) return 0;
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

HMENU ChildId(int id) { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)); }

HWND CreateChild(const char* class_name, const char* text, const Entry& entry, const ControlParent& parent,
                 int child_id, UINT dpi) {
  const WindowStyles styles = ControlCreationStyles(entry);
  const RECT place = ScaledRect(entry, dpi);
  // The control covers itself: SystemControl subclasses it, a host has a procedure of its own.
  const ProgramMakes own;
  return CreateWindowExA(styles.ex_style, class_name, text != nullptr ? text : "", styles.style, place.left, place.top,
                         place.right - place.left, place.bottom - place.top, parent.hwnd, ChildId(child_id),
                         parent.instance, nullptr);
}

}  // namespace

void Control::Rescale(UINT dpi) {
  HWND hwnd = Handle();
  if (hwnd == nullptr) return;
  const RECT place = ScaledRect(entry_, dpi);
  (void)SetWindowPos(hwnd, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
}

// --- The system's controls ---

bool SystemControl::CreateOf(const char* class_name, const char* text, const ControlParent& parent, int child_id,
                             UINT dpi) {
  hwnd_ = CreateChild(class_name, text, entry_, parent, child_id, dpi);
  if (hwnd_ == nullptr) return false;
  SetFont(dpi, false);
  subclassed.Bind(hwnd_, this);
  extra_bytes_.Keep(hwnd_, false, true);
  system_proc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SystemControl::Proc)));
  return true;
}

LRESULT SystemControl::CallSystem(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // The window goes with this message: its binding ends now, and nothing is read from it after.
  if (message == WM_NCDESTROY) subclassed.Unbind(hwnd);
  return extra_bytes_.Call(system_proc_, hwnd, message, wparam, lparam);
}

LRESULT CALLBACK SystemControl::Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // The control was made before this procedure came in, so a creation message here is a forgery;
  // the system's procedure would read its pointers (system_messages.h).
  if (IsSystemOnly(message) && !FromTheSystem(hwnd, message, false)) return 0;
  // The control outlives its window (see MainWindow's controls_), so what the table holds is
  // never stale; the binding ends with the window's real WM_NCDESTROY.
  SystemControl* self = subclassed.Find(hwnd);
  if (self == nullptr) return DefWindowProcA(hwnd, message, wparam, lparam);
  if (const auto answer = self->Answer(hwnd, message, wparam, lparam)) return *answer;
  return self->CallSystem(hwnd, message, wparam, lparam);
}

void SystemControl::Rescale(UINT dpi) {
  Control::Rescale(dpi);
  SetFont(dpi, true);
}

void SystemControl::SetFont(UINT dpi, bool redraw) {
  if (hwnd_ == nullptr) return;
  unique_hfont made = MakeFont(font_setting_, dpi);
  HFONT font = made ? made.get() : SystemGuiFont(dpi, made);
  (void)SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw ? TRUE : FALSE);
  font_ = std::move(made);
}

void SystemControl::OnParentGone() {
  hwnd_ = nullptr;
  font_.reset();
}

TextBoxControl::TextBoxControl(const Entry& entry)
    : SystemControl(entry, std::get<TextBoxSettings>(entry.settings).font),
      settings_(std::get<TextBoxSettings>(entry.settings)) {}

bool TextBoxControl::Create(const ControlParent& parent, int child_id, UINT dpi) {
  if (!CreateOf("EDIT", settings_.Content, parent, child_id, dpi)) return false;
  // The sunken edge is set once the box exists, and the frame recomputed for it.
  (void)SetWindowLongPtrA(hwnd_, GWL_EXSTYLE,
                          static_cast<LONG_PTR>(GetWindowLongPtrA(hwnd_, GWL_EXSTYLE)) |
                              static_cast<LONG_PTR>(TextBoxExStyle(settings_)));
  (void)SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  (void)SendMessageA(hwnd_, EM_LIMITTEXT, static_cast<WPARAM>(settings_.maximum_length), 0);
  (void)SendMessageA(hwnd_, EM_SETSEL, static_cast<WPARAM>(settings_.selection_start),
                     settings_.selection_start + settings_.selection_length);
  (void)SendMessageA(hwnd_, EM_SCROLLCARET, 0, 0);
  brush_.reset(CreateSolidBrush(Background()));
  return true;
}

std::optional<LRESULT> TextBoxControl::Answer(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) const {
  // The system's edit procedure takes these as a handle of this process's memory and a routine
  // to call; the system carries neither across processes, so from another program they are a
  // pointer to read from and an address to call. The program itself never sends them.
  if (message == EM_SETHANDLE || message == EM_SETWORDBREAKPROC) return 0;
  if (message != WM_GETOBJECT || !accessible_name_) return std::nullopt;
  return accessibility::AnswerGetObject(hwnd, wparam, lparam, {0, accessible_name_});
}

COLORREF TextBoxControl::Background() const {
  return ContrastColour(ResolveBackground(settings_.background_colour), COLOR_WINDOW, high_contrast_);
}

void TextBoxControl::SetHighContrast(bool on) {
  high_contrast_ = on;
  if (hwnd_ == nullptr) return;
  brush_.reset(CreateSolidBrush(Background()));
  (void)InvalidateRect(hwnd_, nullptr, TRUE);
}

void TextBoxControl::SetAccessibleName(std::function<std::string()> name) { accessible_name_ = std::move(name); }

void TextBoxControl::OnParentGone() {
  SystemControl::OnParentGone();
  brush_.reset();
}

bool TextBoxControl::WantsEnter() const { return TextBoxWantsEnter(settings_); }

HBRUSH TextBoxControl::Colours(HDC dc) {
  if (!brush_) return nullptr;
  (void)SetTextColor(dc, ContrastColour(settings_.text_colour, COLOR_WINDOWTEXT, high_contrast_));
  (void)SetBkColor(dc, Background());
  return brush_.get();
}

PushButtonControl::PushButtonControl(const Entry& entry)
    : SystemControl(entry, std::get<ButtonSettings>(entry.settings).font),
      settings_(std::get<ButtonSettings>(entry.settings)) {}

bool PushButtonControl::Create(const ControlParent& parent, int child_id, UINT dpi) {
  return CreateOf("BUTTON", settings_.Caption, parent, child_id, dpi);
}

bool PushButtonControl::IsDefaultButton() const { return settings_.type == ButtonType::Default; }

// --- The label ---

bool LabelControl::Create(const ControlParent& parent, int child_id, UINT dpi) {
  if (!TransparentLabel::RegisterOnce(parent.instance, kLabelClass, TransparentLabel::kClassStyles)) return false;
  component_ = std::make_unique<TransparentLabel>(std::get<LabelSettings>(entry_.settings));
  component_->SetDpi(dpi);
  const WindowStyles styles = ControlCreationStyles(entry_);
  return component_->Create(parent.instance, parent.hwnd, ScaledRect(entry_, dpi), styles.style, styles.ex_style,
                            child_id);
}

void LabelControl::Rescale(UINT dpi) {
  Control::Rescale(dpi);
  if (component_) component_->SetDpi(dpi);
}

void LabelControl::SetHighContrast(bool on) {
  if (component_) component_->SetHighContrast(on);
}

// --- The components' hosts ---

template <class Component>
bool ComponentHost<Component>::Create(const ControlParent& parent, int child_id, UINT dpi) {
  // Never shown: the component's work happens behind this window.
  if (!RegisterClassOnce(parent.instance, kComponentClass, 0, &HostProc)) return false;
  making_host = true;
  hwnd_ = CreateChild(kComponentClass, "", this->entry_, parent, child_id, dpi);
  making_host = false;
  if (hwnd_ == nullptr) return false;
  if constexpr (std::is_same_v<Component, FileChooser>) {
    // The dialog is owned by the main window, which exists by now.
    this->component_ =
        std::make_unique<FileChooser>(std::get<ChooserSettings>(this->entry_.settings), parent.hwnd, parent.instance);
  } else {
    this->component_ = std::make_unique<DropTarget>(std::get<DropTargetSettings>(this->entry_.settings));
    for (int n = 0; n < DropTarget::kEventCount; ++n) {
      const auto event = static_cast<DropTarget::Event>(n);
      this->component_->SetHandler(event, [&window = parent.window, number = this->entry_.number,
                                           event](const char* text) { window.RaiseText(number, event, text); });
    }
  }
  return true;
}

template class ComponentHost<FileChooser>;
template class ComponentHost<DropTarget>;

std::unique_ptr<Control> MakeControl(const Entry& entry) {
  switch (entry.kind) {
    case EntryKind::TextBox: return std::make_unique<TextBoxControl>(entry);
    case EntryKind::PushButton: return std::make_unique<PushButtonControl>(entry);
    case EntryKind::TransparentLabel: return std::make_unique<LabelControl>(entry);
    case EntryKind::FileChooser: return std::make_unique<ComponentHost<FileChooser>>(entry);
    case EntryKind::DropTarget: return std::make_unique<ComponentHost<DropTarget>>(entry);
    case EntryKind::Window: break;
  }
  return nullptr;
}

}  // namespace quorvel::ui
