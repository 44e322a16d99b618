// What assistive technology (a screen reader, a magnifier) learns of a control beyond what the
// system's own accessible object tells: the role and the name the control really has, and the
// moment its text changes.
//
// The system makes an accessible object for every window; for a window class of the program's
// own it answers with the role "client" and the window text as name. A control that needs more
// answers WM_GETOBJECT through AnswerGetObject, which hands out the system's object with the role
// and the name replaced.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

namespace quorvel::ui::accessibility {

// A role of MSAA's (ROLE_SYSTEM_*); 0 keeps the system's.
struct Overrides {
  LONG role = 0;
  // The name, in the process code page; an empty function keeps the system's name.
  std::function<std::string()> name;
};

// The answer to WM_GETOBJECT for the client area of `hwnd`: the system's accessible object with
// these overrides. Nothing for any other object id, or when the system's accessibility library
// cannot be had; the message then goes to DefWindowProc.
std::optional<LRESULT> AnswerGetObject(HWND hwnd, WPARAM wparam, LPARAM lparam, const Overrides& overrides);

// Tells assistive technology that the client area's name changed, and, for a live region where
// the system has them (Windows 8 on), that the live region changed.
void AnnounceNameChange(HWND hwnd, bool live_region);

// Makes the client area of `hwnd` a polite live region where the system has them (Windows 8 on):
// a screen reader speaks its new text when it changes, without moving the focus. Elsewhere nothing.
void MakePoliteLiveRegion(HWND hwnd);

}  // namespace quorvel::ui::accessibility
