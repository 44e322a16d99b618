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
//   CreateWindowExA(..., "ClassName", ..., instance, &thing);  // `this` as the create parameter
#pragma once

#include <windows.h>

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

  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<Derived*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
      self = static_cast<Derived*>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams);
      self->hwnd_ = hwnd;
      (void)SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    // Wine sends WM_GETMINMAXINFO before WM_NCCREATE: nothing is bound yet then.
    if (self == nullptr) return DefWindowProcA(hwnd, message, wparam, lparam);
    if (message == WM_NCDESTROY) {
      (void)SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
      const LRESULT result = DefWindowProcA(hwnd, message, wparam, lparam);
      self->hwnd_ = nullptr;
      self->OnNcDestroy();
      return result;
    }
    return self->OnMessage(message, wparam, lparam);
  }

  HWND hwnd_ = nullptr;
};

}  // namespace quorvel::ui
