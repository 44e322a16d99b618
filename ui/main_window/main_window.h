// The main window: the window of the program's own class and its controls, built from a window
// description (window_description.h); the window layer (window_layer.h) loads it.
//
// Handlers receive the MainWindow that raised the event and use its operations:
//   window.SetTitle(text);  window.ReadContent();  window.WriteContent(text);
//   window.WriteCaption(entry::透明标签1, text);  window.ControlHandle(entry::编辑框1);
// The two components (file chooser, drop target) are never-shown child windows; reach their
// windows with ControlHandle(entry::通用对话框1 / entry::拖放对象), their stored settings with
// SettingsOf<ChooserSettings> / SettingsOf<DropTargetSettings>, and the objects behind them with
// ComponentOf<FileChooser> / ComponentOf<DropTarget> (the label's with ComponentOf<TransparentLabel>)
// until the window is gone; the about-to-be-destroyed event still reaches them. The drop target's
// events reach the table's handlers through RaiseText(entry::拖放对象, DropTarget::FilesReceived, text).
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/unique_handle.h"
#include "ui/main_window/base_window.h"
#include "ui/main_window/controls.h"
#include "ui/main_window/dpi.h"
#include "ui/main_window/window_styles.h"
#include "ui/main_window/window_description.h"

namespace quorvel::ui {

class WindowLayer;

class MainWindow : public BaseWindow<MainWindow> {
 public:
  MainWindow(WindowLayer& layer, const WindowDescription& description);
  ~MainWindow();

  // --- Operations for the event handlers ---
  // Keeps the text, gives it to the window and derives the caption-bar styles again.
  void SetTitle(const char* text);
  // A fresh copy of the text box's current text (whatever put it there).
  std::string ReadContent(std::uint32_t text_box = entry::编辑框1) const;
  // Replaces the whole text of the box.
  void WriteContent(const char* text, std::uint32_t text_box = entry::编辑框1);
  // Keeps the text, makes it the label's window text and repaints what lies under the label.
  void WriteCaption(std::uint32_t label, const char* text);

  // The window of a control by its number; nullptr when there is no such control or it is gone.
  HWND ControlHandle(std::uint32_t number) const;
  const WindowDescription& Description() const { return description_; }
  // An entry's stored settings of that kind; nullptr when the entry has settings of another kind.
  template <class Settings>
  const Settings* SettingsOf(std::uint32_t number) const {
    const Entry* found = description_.Find(number);
    return found != nullptr ? std::get_if<Settings>(&found->settings) : nullptr;
  }
  // The component behind a control (a FileChooser, a DropTarget, a TransparentLabel); nullptr for
  // a control of another kind, and once the window is gone (the object itself lives on until
  // this MainWindow goes).
  template <class Component>
  Component* ComponentOf(std::uint32_t number) const {
    return Alive() ? ComponentBehind<Component>(ControlOf(number)) : nullptr;
  }

  // Raises one of the drop target's events into its handler; nothing for any other entry, and
  // nothing once the window is gone.
  void RaiseText(std::uint32_t number, DropTarget::Event event, const char* text);

  // Where the window learns whether high contrast is on: the system's setting, read again at every
  // WM_SETTINGCHANGE and WM_SYSCOLORCHANGE. Tests put a source of their own here, which is read
  // at once. While it says on, the window is drawn in the system's colours, otherwise in its own.
  using ContrastSource = bool (*)();
  void SetContrastSource(ContrastSource source);
  bool HighContrast() const { return high_contrast_; }

  // Where the window learns its DPI when the system says it changed: the system's answer for the
  // window (DpiOfWindow). Tests put a source of their own here, as a monitor of another scale
  // would answer.
  using DpiSource = UINT (*)(HWND);
  void SetDpiSource(DpiSource source) { dpi_source_ = source != nullptr ? source : &DpiOfWindow; }

  // Alive while its window exists.
  bool Alive() const { return hwnd_ != nullptr && IsWindow(hwnd_) != FALSE; }

  // --- For the window layer ---
  // Creates the window and its controls hidden, sets the stacking order and shows the visible
  // controls. False when any of it fails; nothing is left behind then.
  [[nodiscard]] bool Build(HINSTANCE instance);
  // Raises the created event and the moved and resized notifications, then shows the window.
  void RaiseCreatedAndShow();
  // True when the message was consumed.
  bool PreTranslate(const MSG& msg);
  void Destroy();
  // Once the window is gone: true when the binding of a drop target ended while one of OLE's
  // calls on it still ran, so that the call's answer may still be on its way back to the source.
  bool DropCallOutlivedBinding() const;

 private:
  friend class BaseWindow<MainWindow>;
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam);
  void OnPaint();
  LRESULT OnCtlColor(UINT message, HDC dc, HWND control_window);
  void OnCommand(WPARAM wparam, LPARAM lparam);
  void OnActivate(WPARAM wparam);
  void OnSetFocus();
  void OnDestroy();
  void OnNcDestroy();
  void OnDpiChanged(UINT said, LPARAM suggested);
  void ConnectForAssistiveTechnology();
  void ApplyContrast();

  bool CreateMainWindow(HINSTANCE instance);
  void SetIcons(HINSTANCE instance);
  void DeriveCaptionStyles();

  bool HandleKeyDown(const MSG& msg);
  bool HandleLeftButtonDown(const MSG& msg);
  std::vector<HWND> FocusOrder() const;
  void MoveFocus(int step);
  bool IsFocusable(HWND hwnd) const;
  void RaiseClicked(const Entry& button);
  void RaisePlain(PlainHandler handler);
  const Entry* EntryOf(HWND hwnd) const;
  // MakeControl makes one class per kind of entry, so the kind tells which component a control
  // has behind it, without asking the runtime for the object's type.
  template <class Component>
  static Component* ComponentBehind(const Control* control) {
    if (control == nullptr || control->GetEntry().kind != ComponentControl<Component>::kKind) return nullptr;
    return static_cast<const ComponentControl<Component>*>(control)->GetComponent();
  }
  // A control by its number or by its window; nullptr when there is none.
  Control* ControlOf(std::uint32_t number) const;
  Control* ControlOf(HWND hwnd) const;

  WindowLayer& layer_;
  WindowDescription description_;
  const WindowSettings& settings_;
  std::string title_;
  bool built_ = false;
  // The controls in list order. A call that pumps messages (the open-file dialog, a drop target's
  // call into the drag source's process) may come back after another process has closed the
  // window, so every control and the object behind it live as long as this MainWindow, which the
  // window layer keeps until the message loop has ended: no call of theirs can still be on the
  // stack then. Once the window is gone they raise no event and are handed out no more; only
  // their GDI objects, which no such call holds, go with the window.
  std::array<std::unique_ptr<Control>, kControlCount> controls_;
  unique_hicon big_icon_;
  unique_hicon small_icon_;
  HWND last_focus_ = nullptr;
  HFONT font_ = nullptr;  // a stock font: never deleted
  // The DPI the layout and the fonts are made for: the described pixels at 96, scaled at any
  // other (dpi.h).
  UINT dpi_ = 96;
  bool high_contrast_ = false;
  ContrastSource contrast_source_ = &SystemHighContrast;
  DpiSource dpi_source_ = &DpiOfWindow;
};

}  // namespace quorvel::ui
