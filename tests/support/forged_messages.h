// The messages only the system sends, as another program would forge them: with parameters of
// its choosing, pointers that point nowhere among them.
#pragma once

#include <windows.h>

namespace quorvel::testing {

struct ForgedMessage {
  const char* what;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  // The creation messages carry a record that the system reads in the sending process before a
  // send to another process, and refuses to post: they reach a window only from its own process.
  bool only_in_process;
};

inline constexpr ForgedMessage kForgedSystemMessages[] = {
    {"WM_NCCREATE", WM_NCCREATE, 0, 0x10, true},
    {"WM_CREATE", WM_CREATE, 0, 0x10, true},
    {"WM_DESTROY", WM_DESTROY, 0, 0, false},
    {"WM_NCDESTROY", WM_NCDESTROY, 0, 0, false},
    {"WM_DPICHANGED with a rectangle nowhere", WM_DPICHANGED, MAKEWPARAM(192, 192), 0x10, false},
    {"WM_DPICHANGED without a rectangle", WM_DPICHANGED, MAKEWPARAM(144, 144), 0, false},
};

}  // namespace quorvel::testing
