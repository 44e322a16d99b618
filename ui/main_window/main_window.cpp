#include "ui/main_window/main_window.h"

#include <algorithm>

#include "ui/main_window/dpi.h"
#include "ui/main_window/window_layer.h"
#include "ui/main_window/window_styles.h"
#include "ui/main_window/window_text.h"

namespace quorvel::ui {
namespace {

bool Held(int virtual_key) { return GetKeyState(virtual_key) < 0; }

// 1 Ctrl + 2 Shift + 4 Alt, as the mouse event and the key matching count them.
std::int32_t KeyState() {
  return (Held(VK_CONTROL) ? 1 : 0) + (Held(VK_SHIFT) ? 2 : 0) + (Held(VK_MENU) ? 4 : 0);
}
constexpr std::int32_t kNoModifier = 0;
constexpr std::int32_t kShift = 2;

}  // namespace

MainWindow::MainWindow(WindowLayer& layer, const WindowDescription& description)
    : layer_(layer),
      description_(description),
      settings_(std::get<WindowSettings>(description_.window.settings)),
      title_(settings_.Title != nullptr ? settings_.Title : "") {}

MainWindow::~MainWindow() { Destroy(); }

void MainWindow::Destroy() {
  if (Alive()) (void)DestroyWindow(hwnd_);
}

// --- Building ---

bool MainWindow::Build(HINSTANCE instance) {
  if (!CreateMainWindow(instance)) return false;
  const ControlParent parent{instance, hwnd_, *this};
  // Created in the reverse of the list order; child ids follow the creation order.
  for (std::size_t n = 0; n < kControlCount; ++n) {
    const std::size_t i = kControlCount - 1 - n;
    controls_[i] = MakeControl(description_.controls[i]);
    if (controls_[i] == nullptr || !controls_[i]->Create(parent, ChildIdForCreationIndex(n), dpi_)) {
      Destroy();
      return false;
    }
  }
  // The list order is the stacking order: the first control on top.
  for (std::size_t i = 0; i < kControlCount; ++i) {
    (void)SetWindowPos(controls_[i]->Handle(), i == 0 ? HWND_TOP : controls_[i - 1]->Handle(), 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  ConnectForAssistiveTechnology();
  if (contrast_source_()) ApplyContrast();
  // Shown in the order they were created.
  for (std::size_t n = kControlCount; n-- > 0;) {
    if (description_.controls[n].visible) (void)ShowWindow(controls_[n]->Handle(), SW_SHOWNA);
  }
  built_ = true;
  return true;
}

bool MainWindow::CreateMainWindow(HINSTANCE instance) {
  const Entry& window = description_.window;
  const char* class_name = settings_.window_class_name;
  if (class_name == nullptr || *class_name == '\0') {
    class_name = kMainWindowClass;
    if (!RegisterOnce(instance, class_name, CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS)) return false;
  }
  int width = 0;
  int height = 0;
  int left = 0;
  int top = 0;
  const auto place = [&] {
    width = ScaleForDpi(window.width, dpi_);
    height = ScaleForDpi(window.height, dpi_);
    left = ScaleForDpi(window.left, dpi_);
    top = ScaleForDpi(window.top, dpi_);
    if (settings_.start_position == StartPosition::CentredOnScreen) {
      // Signed division: on a screen smaller than the window the window starts off-screen.
      left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
      top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    }
  };
  dpi_ = SystemDpi();
  place();
  // Shown in the taskbar: no owner, so the system gives the window a taskbar button.
  hwnd_ = CreateBound(0, class_name, title_.c_str(), MainWindowStyle(settings_, title_.c_str()),
                      RECT{left, top, left + width, top + height}, nullptr, nullptr, instance);
  if (hwnd_ == nullptr) return false;
  // The monitor the window opened on may run at another scale than the system's own.
  if (const UINT monitor_dpi = DpiOfWindow(hwnd_); monitor_dpi != dpi_) {
    dpi_ = monitor_dpi;
    place();
  }

  DeriveCaptionStyles();
  RECT outer{};
  (void)GetWindowRect(hwnd_, &outer);
  if (outer.right - outer.left != width || outer.bottom - outer.top != height) {
    (void)MoveWindow(hwnd_, left, top, width, height, FALSE);
  }
  SetIcons(instance);
  (void)SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  return true;
}

void MainWindow::SetIcons(HINSTANCE instance) {
  // A missing icon leaves the window without one of its own.
  big_icon_.reset(static_cast<HICON>(LoadImageA(instance, "DEFAULT_ICON", IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR)));
  small_icon_.reset(static_cast<HICON>(LoadImageA(instance, "DEFAULT_ICON", IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR)));
  if (big_icon_) (void)SendMessageA(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_icon_.get()));
  if (small_icon_) (void)SendMessageA(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon_.get()));
}

void MainWindow::DeriveCaptionStyles() {
  if (hwnd_ == nullptr) return;
  // The caption bar's bits as the window was created with them for this title: WS_CAPTION holds
  // WS_DLGFRAME, which the border gives whatever the title, so it is taken from the same rule,
  // never cleared with the caption.
  constexpr auto kCaptionBits = static_cast<DWORD>(WS_CAPTION | WS_SYSMENU);
  const auto current = static_cast<DWORD>(GetWindowLongPtrA(hwnd_, GWL_STYLE));
  const DWORD wanted = (current & ~kCaptionBits) | (MainWindowStyle(settings_, title_.c_str()) & kCaptionBits);
  if (wanted == current) return;
  (void)SetWindowLongPtrA(hwnd_, GWL_STYLE, static_cast<LONG_PTR>(wanted));
  (void)SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void MainWindow::RaiseCreatedAndShow() {
  RaisePlain(description_.window.handlers.Created);
  if (!Alive()) return;
  RaisePlain(description_.window.handlers.Moved);
  if (!Alive()) return;
  RaisePlain(description_.window.handlers.Resized);
  if (!Alive()) return;
  (void)ShowWindow(hwnd_, SW_SHOW);
}

// --- Operations ---

void MainWindow::SetTitle(const char* text) {
  title_ = text != nullptr ? text : "";
  if (!Alive()) return;
  (void)SetWindowTextA(hwnd_, title_.c_str());
  DeriveCaptionStyles();
}

std::string MainWindow::ReadContent(std::uint32_t text_box) const { return WindowText(ControlHandle(text_box)); }

void MainWindow::WriteContent(const char* text, std::uint32_t text_box) {
  HWND box = ControlHandle(text_box);
  if (box != nullptr) (void)SetWindowTextA(box, text != nullptr ? text : "");
}

void MainWindow::WriteCaption(std::uint32_t label, const char* text) {
  if (TransparentLabel* target = ComponentOf<TransparentLabel>(label)) target->SetCaption(text);
}

HWND MainWindow::ControlHandle(std::uint32_t number) const {
  const Control* control = ControlOf(number);
  return control != nullptr ? control->Handle() : nullptr;
}

void MainWindow::RaiseText(std::uint32_t number, DropTarget::Event event, const char* text) {
  // The handler slot of each event, by the event's number.
  static constexpr std::array<TextHandler Handlers::*, DropTarget::kEventCount> kSlots = {
      &Handlers::TextReceived, &Handlers::HtmlReceived, &Handlers::UrlReceived, &Handlers::FilesReceived};
  static_assert(DropTarget::FilesReceived == 3);
  // A drop whose data call pumped messages can come back after the window was closed.
  if (!Alive() || event < 0 || event >= DropTarget::kEventCount) return;
  const Entry* found = description_.Find(number);
  if (found == nullptr || found->kind != EntryKind::DropTarget) return;
  const TextHandler handler = found->handlers.*kSlots[static_cast<std::size_t>(event)];
  if (handler != nullptr) handler(*this, text != nullptr ? text : "");
}

void MainWindow::RaisePlain(PlainHandler handler) {
  if (handler != nullptr && Alive()) handler(*this);
}

void MainWindow::RaiseClicked(const Entry& button) { RaisePlain(button.handlers.Clicked); }

// --- Looking things up ---

Control* MainWindow::ControlOf(std::uint32_t number) const {
  for (const auto& control : controls_) {
    if (control != nullptr && control->GetEntry().number == number) return control.get();
  }
  return nullptr;
}

Control* MainWindow::ControlOf(HWND hwnd) const {
  if (hwnd == nullptr) return nullptr;
  for (const auto& control : controls_) {
    if (control != nullptr && control->Handle() == hwnd) return control.get();
  }
  return nullptr;
}

const Entry* MainWindow::EntryOf(HWND hwnd) const {
  if (hwnd != nullptr && hwnd == hwnd_) return &description_.window;
  const Control* control = ControlOf(hwnd);
  return control != nullptr ? &control->GetEntry() : nullptr;
}

bool MainWindow::DropCallOutlivedBinding() const {
  for (const auto& control : controls_) {
    const DropTarget* drop_target = ComponentBehind<DropTarget>(control.get());
    if (drop_target != nullptr && drop_target->BindingEndedDuringACall()) return true;
  }
  return false;
}

// --- Keyboard and focus ---

bool MainWindow::PreTranslate(const MSG& msg) {
  if (!Alive() || msg.hwnd == nullptr) return false;
  if (msg.hwnd != hwnd_ && IsChild(hwnd_, msg.hwnd) == FALSE) return false;
  switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      return HandleKeyDown(msg);
    case WM_LBUTTONDOWN:
      return HandleLeftButtonDown(msg);
    default:
      return false;
  }
}

bool MainWindow::HandleLeftButtonDown(const MSG& msg) {
  const Entry* target = EntryOf(msg.hwnd);
  if (target == nullptr || !target->visible || target->handlers.LeftButtonPressed == nullptr) return false;
  const auto bits = static_cast<std::uint32_t>(msg.lParam);
  const std::optional<bool> result =
      target->handlers.LeftButtonPressed(*this, bits & 0xFFFFu, (bits >> 16) & 0xFFFFu, KeyState());
  return result.has_value() && !*result;
}

bool MainWindow::HandleKeyDown(const MSG& msg) {
  const std::int32_t modifiers = KeyState();
  const bool tab = msg.wParam == VK_TAB && modifiers == kNoModifier;
  const bool shift_tab = msg.wParam == VK_TAB && modifiers == kShift;
  const bool enter = msg.wParam == VK_RETURN && modifiers == kNoModifier;
  const bool esc = msg.wParam == VK_ESCAPE && modifiers == kNoModifier;
  if (!tab && !shift_tab && !enter && !esc) return false;

  // A key the focused control wants goes to it unchanged.
  const Control* focused = ControlOf(GetFocus());
  if (enter && focused != nullptr && focused->WantsEnter()) return false;
  if (tab || shift_tab) {
    MoveFocus(tab ? 1 : -1);
    return true;
  }
  if (enter) {
    if (settings_.enter_moves_focus) {
      MoveFocus(1);
      return true;
    }
    if (focused != nullptr && focused->IsDefaultButton()) {
      RaiseClicked(focused->GetEntry());
      return true;
    }
    for (const auto& control : controls_) {
      if (control->IsDefaultButton()) {
        RaiseClicked(control->GetEntry());
        return true;
      }
    }
    return false;
  }
  if (!settings_.esc_closes) return false;
  (void)SendMessageA(hwnd_, WM_CLOSE, 0, 0);
  return true;
}

// Tab stops that are visible and enabled, by tab order; among equal tab orders the control later
// in the list comes first.
std::vector<HWND> MainWindow::FocusOrder() const {
  std::vector<std::size_t> indices;
  for (std::size_t n = kControlCount; n-- > 0;) {
    if (IsFocusable(controls_[n]->Handle())) indices.push_back(n);
  }
  std::stable_sort(indices.begin(), indices.end(), [this](std::size_t a, std::size_t b) {
    return description_.controls[a].tab_order < description_.controls[b].tab_order;
  });
  std::vector<HWND> order;
  for (std::size_t index : indices) order.push_back(controls_[index]->Handle());
  return order;
}

bool MainWindow::IsFocusable(HWND hwnd) const {
  const Control* found = ControlOf(hwnd);
  if (found == nullptr || !found->TakesFocus() || !found->GetEntry().tab_stop) return false;
  return IsWindowVisible(hwnd) != FALSE && IsWindowEnabled(hwnd) != FALSE;
}

void MainWindow::MoveFocus(int step) {
  const std::vector<HWND> order = FocusOrder();
  if (order.empty()) return;
  const auto n = static_cast<std::ptrdiff_t>(order.size());
  const auto at = std::find(order.begin(), order.end(), GetFocus()) - order.begin();
  std::ptrdiff_t next = 0;
  if (at == n) {
    next = step > 0 ? 0 : n - 1;
  } else {
    next = ((at + step) % n + n) % n;
  }
  (void)SetFocus(order[static_cast<std::size_t>(next)]);
}

// --- Messages ---

LRESULT MainWindow::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_CTLCOLOREDIT:
      return OnCtlColor(message, reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam));
    case WM_COMMAND:
      OnCommand(wparam, lparam);
      return 0;
    case WM_ACTIVATE:
      OnActivate(wparam);
      return DefWindowProcA(hwnd_, message, wparam, lparam);
    case WM_SETFOCUS:
      OnSetFocus();
      return 0;
    case WM_SETFONT:
      font_ = reinterpret_cast<HFONT>(wparam);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_);
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_ENDSESSION:
      // The session ends and the process with it once every window has answered: the window
      // closes first, as the user would close it, so that its about-to-be-destroyed event runs.
      if (wparam != FALSE) Destroy();
      return 0;
    case WM_SETTINGCHANGE:
      if (wparam == SPI_SETHIGHCONTRAST) ApplyContrast();
      return DefWindowProcA(hwnd_, message, wparam, lparam);
    case WM_SYSCOLORCHANGE:
      // The theme's colours changed: under high contrast they are the window's. The common
      // controls (the text box, the button) hear of it only from their top-level window.
      for (HWND child = GetWindow(hwnd_, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        (void)SendMessageA(child, message, wparam, lparam);
      }
      ApplyContrast();
      return 0;
    case WM_DPICHANGED:
      OnDpiChanged(LOWORD(wparam), lparam);
      return 0;
    default:
      return DefWindowProcA(hwnd_, message, wparam, lparam);
  }
}

void MainWindow::OnPaint() {
  paint_scope paint(hwnd_);
  RECT clip{};
  if (GetClipBox(paint.dc(), &clip) == ERROR) return;
  unique_hbrush background(
      CreateSolidBrush(ContrastColour(ResolveBackground(settings_.background_colour), COLOR_BTNFACE, high_contrast_)));
  if (background) (void)FillRect(paint.dc(), &clip, background.get());
}

LRESULT MainWindow::OnCtlColor(UINT message, HDC dc, HWND control_window) {
  Control* control = ControlOf(control_window);
  if (HBRUSH brush = control != nullptr ? control->Colours(dc) : nullptr) return reinterpret_cast<LRESULT>(brush);
  return DefWindowProcA(hwnd_, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control_window));
}

void MainWindow::OnCommand(WPARAM wparam, LPARAM lparam) {
  const Control* control = ControlOf(reinterpret_cast<HWND>(lparam));
  if (control != nullptr && control->IsClick(HIWORD(wparam))) RaiseClicked(control->GetEntry());
}

void MainWindow::OnActivate(WPARAM wparam) {
  if (LOWORD(wparam) != WA_INACTIVE) return;
  HWND focus = GetFocus();
  if (IsFocusable(focus)) last_focus_ = focus;
}

void MainWindow::OnSetFocus() {
  HWND target = last_focus_;
  if (target == nullptr || IsWindow(target) == FALSE || !IsFocusable(target)) {
    const std::vector<HWND> order = FocusOrder();
    target = order.empty() ? nullptr : order.front();
  }
  if (target != nullptr) (void)SetFocus(target);
}

void MainWindow::OnDestroy() {
  // The controls still exist here; a handler may still reach them.
  if (built_) RaisePlain(description_.window.handlers.AboutToBeDestroyed);
}

void MainWindow::OnNcDestroy() {
  last_focus_ = nullptr;
  // The controls' windows went before their parent's last message.
  for (const auto& control : controls_) {
    if (control != nullptr) control->OnParentGone();
  }
  big_icon_.reset();
  small_icon_.reset();
  layer_.OnWindowDestroyed();
}

void MainWindow::SetContrastSource(ContrastSource source) {
  contrast_source_ = source != nullptr ? source : &SystemHighContrast;
  ApplyContrast();
}

void MainWindow::ApplyContrast() {
  high_contrast_ = contrast_source_();
  for (const auto& control : controls_) {
    if (control != nullptr) control->SetHighContrast(high_contrast_);
  }
  if (Alive()) (void)RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// A control named by a label takes the label's text as its name, whatever it says at the moment;
// a live label is announced as it changes. The name is read from the label's window, not from an
// object of ours: a screen reader may keep the accessible object, and call it, after the window
// and this MainWindow are gone.
void MainWindow::ConnectForAssistiveTechnology() {
  for (const NamedBy& link : kNamedBy) {
    Control* control = ControlOf(link.control);
    const Control* label = ControlOf(link.label);
    if (control == nullptr || label == nullptr) continue;
    control->SetAccessibleName([label_window = label->Handle()] { return WindowText(label_window); });
  }
  for (const std::uint32_t number : kLiveRegions) {
    if (TransparentLabel* label = ComponentBehind<TransparentLabel>(ControlOf(number))) label->MakeLiveRegion();
  }
}

// Moved to a monitor of another scale: the controls and fonts follow the new DPI; texts and the
// answer shown are left as they are. The DPI is the system's for the window, whatever the message
// says, and a message for another DPI is not the system's. The system sends its message on the
// window's own thread, but it may do so while the thread handles a message from another process
// (a tool that moves the window), so no test of the sender may drop a real one. The suggested
// rectangle is a pointer, read only where the system could have sent it; otherwise the window
// keeps its place and takes the described size at the new DPI, and a copy that changes nothing
// is left alone.
void MainWindow::OnDpiChanged(UINT said, LPARAM suggested) {
  const UINT dpi = dpi_source_(hwnd_);
  if (said != dpi) return;
  RECT place{};
  if (const RECT* from_the_system = SuggestedRect(suggested)) {
    place = *from_the_system;
  } else {
    if (dpi == dpi_) return;
    (void)GetWindowRect(hwnd_, &place);
    place.right = place.left + ScaleForDpi(description_.window.width, dpi);
    place.bottom = place.top + ScaleForDpi(description_.window.height, dpi);
  }
  dpi_ = dpi;
  (void)SetWindowPos(hwnd_, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
  for (const auto& control : controls_) control->Rescale(dpi_);
  (void)RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

}  // namespace quorvel::ui
