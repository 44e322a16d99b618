// Real drags for tests under Wine: the X pointer moved by xdotool, a Linux program that Wine
// starts like any other. The Wine desktop sits at the X root's origin, so window rectangles are
// X root coordinates.
#pragma once

#include <windows.h>

#include <string>

#include "tests/support/win32_process.h"

namespace quorvel::testing {

inline constexpr char kXdotool[] = "Z:\\usr\\bin\\xdotool";


// Why a real drag cannot run here; empty when it can.
inline std::string WhyNoRealDrag() {
  if (!UnderWine()) return "drives the X pointer with xdotool: runs under Wine only";
  if (GetFileAttributesA(kXdotool) == INVALID_FILE_ATTRIBUTES) return "xdotool is not installed";
  return {};
}

inline POINT Centre(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The xdotool command lines of one drag: press at `from`, six moves of 0.1 s onto `to`, release
// there. Slower steps than a hand would make, so that OLE sees every move. `held_key` (an xdotool
// key name such as "shift" or "ctrl", or nullptr) goes down once the drag has started, so that it
// reaches the source's drag loop, and comes up after the release.
// PressCommand and CarryCommand are the two halves, for a test that waits in between until the
// source is in its drag: a source that begins it late (a slow, emulated process) would otherwise
// begin it after the pointer has left its window with the button, and then wait for the pointer
// for ever. DragCommand is both in one.
inline std::string PressCommand(POINT from) {
  return std::string(kXdotool) + " mousemove " + std::to_string(from.x) + " " + std::to_string(from.y) +
         " sleep 0.2 mousedown 1";
}

inline std::string CarrySteps(POINT from, POINT to, const char* held_key) {
  std::string steps;
  if (held_key != nullptr) steps += std::string(" sleep 0.1 keydown ") + held_key;
  for (int step = 1; step <= 6; ++step) {
    steps += " mousemove " + std::to_string(from.x + (to.x - from.x) * step / 6) + " " +
             std::to_string(from.y + (to.y - from.y) * step / 6) + " sleep 0.1";
  }
  steps += " sleep 0.3 mouseup 1";
  if (held_key != nullptr) steps += std::string(" sleep 0.1 keyup ") + held_key;
  return steps;
}

inline std::string CarryCommand(POINT from, POINT to, const char* held_key = nullptr) {
  return std::string(kXdotool) + CarrySteps(from, to, held_key);
}

inline std::string DragCommand(POINT from, POINT to, const char* held_key = nullptr) {
  return PressCommand(from) + CarrySteps(from, to, held_key);
}

// Lets the button go wherever the pointer is: after a drag that never began.
inline std::string ReleaseCommand() { return std::string(kXdotool) + " mouseup 1"; }

// Whether the thread of `window`, in any process, holds the mouse capture: a drag source does
// while it is inside DoDragDrop, whose loop takes the capture.
inline bool ThreadHoldsCapture(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) && info.hwndCapture != nullptr;
}

}  // namespace quorvel::testing
