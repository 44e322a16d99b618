// The one way a window class of the program's own binds its C++ object: the main window and the
// transparent label derive from BaseWindow and get the class registration and the window
// procedure from here.
//
//   class Thing : public BaseWindow<Thing> {
//     friend class BaseWindow<Thing>;
//     LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam);  // the thin switch
//     void OnNcDestroy() {}                                           // after the unbinding
//   };
//   Thing::RegisterOnce(instance, "ClassName", CS_DBLCLKS);
//   hwnd_ = CreateBound(ex_style, "ClassName", title, style, place, parent, id, instance);
//
// The object is bound once, by the first WM_NCCREATE of the window that CreateBound makes, and
// unbound by the system's WM_NCDESTROY. Nothing in a message is trusted for the binding: the
// messages only the system sends are dropped when another program forges them (system_messages.h).
// The binding lives in the thread's table of the program's own (window_table.h), never in the
// window's user data, which any program can write.
#pragma once

#include <windows.h>

#include "ui/main_window/system_messages.h"
#include "ui/main_window/window_table.h"

namespace quorvel::ui {

// The names of the program's own window classes.
inline constexpr const char* kMainWindowClass = "QuorvelWindow";
inline constexpr const char* kLabelClass = "QuorvelTransparentLabel";
inline constexpr const char* kComponentClass = "QuorvelComponent";

// Registers a class unless this module has one of that name already. The class erases nothing:
// each window of the program's own paints its whole background itself, or none at all.
[[nodiscard]] inline bool RegisterClassOnce(HINSTANCE instance, const char* name, UINT styles, WNDPROC proc) {
  WNDCLASSEXA existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExA(instance, name, &existing) != FALSE) return true;
  WNDCLASSEXA window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = styles;
  window_class.lpfnWndProc = proc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  window_class.lpszClassName = name;
  return RegisterClassExA(&window_class) != 0;
}

template <class Derived>
class BaseWindow {
 public:
  // The window while it exists; nullptr before its creation and from its WM_NCDESTROY on.
  HWND Handle() const { return hwnd_; }

  [[nodiscard]] static bool RegisterOnce(HINSTANCE instance, const char* name, UINT styles) {
    return RegisterClassOnce(instance, name, styles, &BaseWindow::Proc);
  }

 protected:
  BaseWindow() = default;
  ~BaseWindow() = default;
  BaseWindow(const BaseWindow&) = delete;
  BaseWindow& operator=(const BaseWindow&) = delete;

  // Creates the window of this object and binds the two; null when the window cannot be made.
  HWND CreateBound(DWORD ex_style, const char* class_name, const char* title, DWORD style, const RECT& place,
                   HWND parent, HMENU menu, HINSTANCE instance) {
    // Without the watch the window still lives and ends as before it (system_messages.h).
    (void)WatchThisThread();
    making_ = {static_cast<Derived*>(this), nullptr};
    const ProgramMakes own;
    HWND made = CreateWindowExA(ex_style, class_name, title, style, place.left, place.top,
                                place.right - place.left, place.bottom - place.top, parent, menu, instance, nullptr);
    making_ = {};
    return made;
  }

  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    Derived* self = bound_.Find(hwnd);
    // The window CreateBound is making is the first window without an object to send its
    // WM_NCCREATE while it runs; no other window is ever bound to the object.
    const bool being_made =
        making_.object != nullptr && (making_.hwnd == hwnd || (making_.hwnd == nullptr && self == nullptr));
    if (IsSystemOnly(message) && !FromTheSystem(hwnd, message, being_made)) return 0;
    if (message == WM_NCCREATE && self == nullptr) {
      self = making_.object;
      making_.hwnd = hwnd;
      self->hwnd_ = hwnd;
      bound_.Bind(hwnd, self);
    }
    // Wine sends WM_GETMINMAXINFO before WM_NCCREATE: nothing is bound yet then.
    if (self == nullptr) return DefWindowProcA(hwnd, message, wparam, lparam);
    if (message == WM_NCDESTROY) {
      bound_.Unbind(hwnd);
      const LRESULT result = DefWindowProcA(hwnd, message, wparam, lparam);
      self->hwnd_ = nullptr;
      self->OnNcDestroy();
      return result;
    }
    return self->OnMessage(message, wparam, lparam);
  }

  HWND hwnd_ = nullptr;

 private:
  // The object whose window CreateBound is making on this thread, and that window once its
  // WM_NCCREATE has come.
  struct Making {
    Derived* object = nullptr;
    HWND hwnd = nullptr;
  };
  static inline thread_local Making making_;
  // The windows of this thread bound to objects of this class.
  static inline thread_local WindowTable<Derived> bound_;
};

}  // namespace quorvel::ui
