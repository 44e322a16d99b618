// The controls of a window: one small class per kind of entry, all behind the one interface
// `Control`. The window creates them in a loop, rescales them in a loop and finds them by number
// or by window; nothing outside this file switches on an entry's kind to build or scale one.
//
//   text box          TextBoxControl       system "EDIT", its font, its colours and brush
//   push button       PushButtonControl    system "BUTTON", its font, the clicked event
//   transparent label LabelControl         hosts a TransparentLabel (a class of our own)
//   file chooser      ComponentHost<FileChooser>   a never-shown window; the dialog's owner
//   drop target       ComponentHost<DropTarget>    a never-shown window; events to the window
//
// A control's component (the label, the chooser, the drop target) is reached through
// `ComponentControl<T>::GetComponent()`; MainWindow::ComponentOf<T> is the one lookup.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "ui/chooser/file_chooser.h"
#include "common/unique_handle.h"
#include "ui/drop_target/drop_target.h"
#include "ui/main_window/extra_bytes.h"
#include "ui/main_window/transparent_label.h"
#include "ui/main_window/window_description.h"

namespace quorvel::ui {

class MainWindow;

// What a control is made under: the module, the window that will be its parent, and the window
// object whose events it raises.
struct ControlParent {
  HINSTANCE instance;
  HWND hwnd;
  MainWindow& window;
};

class Control {
 public:
  explicit Control(const Entry& entry) : entry_(entry) {}
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  const Entry& GetEntry() const { return entry_; }

  // Creates the control's window, hidden, at its entry's rectangle scaled to `dpi`, with this
  // child-window identifier. False when the window cannot be made.
  [[nodiscard]] virtual bool Create(const ControlParent& parent, int child_id, UINT dpi) = 0;
  // The control's window; nullptr before its creation and once it is gone.
  virtual HWND Handle() const = 0;
  // Moves the control to its rectangle at a new DPI and makes its font anew for it.
  virtual void Rescale(UINT dpi);
  // The parent's WM_NCDESTROY: the control's window is already gone. Only GDI objects go with
  // it; the component behind the control stays (see MainWindow's controls_).
  virtual void OnParentGone() {}

  // Takes part in the keyboard's focus order (text boxes and push buttons).
  virtual bool TakesFocus() const { return false; }
  // Keeps Enter for itself when it has the focus.
  virtual bool WantsEnter() const { return false; }
  // Takes Enter anywhere in the window as its click.
  virtual bool IsDefaultButton() const { return false; }
  // This WM_COMMAND notification from the control is its clicked event.
  virtual bool IsClick(WORD /*notification*/) const { return false; }
  // The brush that answers the control's WM_CTLCOLOR* request, after setting the DC's colours;
  // nullptr leaves the request to the system.
  virtual HBRUSH Colours(HDC /*dc*/) { return nullptr; }
  // High contrast went on or off: the control takes the system's colours, or its own again.
  virtual void SetHighContrast(bool /*on*/) {}
  // Assistive technology reads this as the control's name; where there is none, the system's.
  virtual void SetAccessibleName(std::function<std::string()> /*name*/) {}

 protected:
  const Entry& entry_;
};

// The kind of entry whose control has this component behind it.
template <class Component>
constexpr EntryKind kComponentKind = std::is_same_v<Component, TransparentLabel> ? EntryKind::TransparentLabel
                                     : std::is_same_v<Component, FileChooser>    ? EntryKind::FileChooser
                                                                                 : EntryKind::DropTarget;

// A control with a component behind it; every control of its entry kind is one.
template <class Component>
class ComponentControl : public Control {
 public:
  static_assert(std::is_same_v<Component, TransparentLabel> || std::is_same_v<Component, FileChooser> ||
                std::is_same_v<Component, DropTarget>);
  static constexpr EntryKind kKind = kComponentKind<Component>;
  using Control::Control;
  // Null until the control is created.
  Component* GetComponent() const { return component_.get(); }

 protected:
  std::unique_ptr<Component> component_;
};

// The system's text box or push button, with a font of its own made for the DPI. Each is
// subclassed once it exists: the system's procedure of a control keeps its state behind the
// window and would free it for a WM_NCDESTROY that another program sent, so the messages only the
// system sends reach it from the system alone (system_messages.h). The control is found from its
// window in a table of the thread's (window_table.h), never through the window's user data.
class SystemControl : public Control {
 public:
  SystemControl(const Entry& entry, const FontSetting& font) : Control(entry), font_setting_(font) {}
  HWND Handle() const override { return hwnd_; }
  void Rescale(UINT dpi) override;
  void OnParentGone() override;
  bool TakesFocus() const override { return true; }

 protected:
  // Creates the window of a system class, hidden, with its first font, and subclasses it.
  bool CreateOf(const char* class_name, const char* text, const ControlParent& parent, int child_id, UINT dpi);
  // The font of the setting made for `dpi`, or the system's GUI font for it; the font the
  // control had is freed only once it holds the new one.
  void SetFont(UINT dpi, bool redraw);
  // A message the control answers itself before the system's procedure sees it; nothing lets the
  // system's procedure answer.
  virtual std::optional<LRESULT> Answer(HWND /*hwnd*/, UINT /*message*/, WPARAM /*wparam*/, LPARAM /*lparam*/) const {
    return std::nullopt;
  }

  HWND hwnd_ = nullptr;

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  // The system's procedure, with the control's extra bytes put back first (extra_bytes.h).
  LRESULT CallSystem(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  const FontSetting& font_setting_;
  unique_hfont font_;
  WNDPROC system_proc_ = nullptr;
  KeptExtraBytes extra_bytes_;
};

class TextBoxControl final : public SystemControl {
 public:
  explicit TextBoxControl(const Entry& entry);
  bool Create(const ControlParent& parent, int child_id, UINT dpi) override;
  void OnParentGone() override;
  bool WantsEnter() const override;
  HBRUSH Colours(HDC dc) override;
  void SetHighContrast(bool on) override;
  void SetAccessibleName(std::function<std::string()> name) override;

 private:
  // WM_GETOBJECT: the box is named by its label. The messages that hand the box the sender's
  // memory handle or word-break routine, which the program never sends, are refused.
  std::optional<LRESULT> Answer(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) const override;
  COLORREF Background() const;

  const TextBoxSettings& settings_;
  bool high_contrast_ = false;
  // One brush for the colours in force, handed out on every colour request.
  unique_hbrush brush_;
  std::function<std::string()> accessible_name_;
};

class PushButtonControl final : public SystemControl {
 public:
  explicit PushButtonControl(const Entry& entry);
  bool Create(const ControlParent& parent, int child_id, UINT dpi) override;
  bool IsDefaultButton() const override;
  bool IsClick(WORD notification) const override { return notification == BN_CLICKED; }

 private:
  const ButtonSettings& settings_;
};

class LabelControl final : public ComponentControl<TransparentLabel> {
 public:
  using ComponentControl::ComponentControl;
  bool Create(const ControlParent& parent, int child_id, UINT dpi) override;
  HWND Handle() const override { return component_ ? component_->Handle() : nullptr; }
  void Rescale(UINT dpi) override;
  void SetHighContrast(bool on) override;
};

// A component's never-shown window, with the component made from the entry's settings.
template <class Component>
class ComponentHost final : public ComponentControl<Component> {
 public:
  using ComponentControl<Component>::ComponentControl;
  bool Create(const ControlParent& parent, int child_id, UINT dpi) override;
  HWND Handle() const override { return hwnd_; }
  void OnParentGone() override { hwnd_ = nullptr; }

 private:
  HWND hwnd_ = nullptr;
};

// The control class for an entry's kind; nullptr for the window's own entry.
std::unique_ptr<Control> MakeControl(const Entry& entry);

}  // namespace quorvel::ui
