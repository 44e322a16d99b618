// Every window of a thread, as another program finds them: the thread's top-level windows
// (EnumThreadWindows, hidden ones included), then each one's descendants (EnumChildWindows).
#pragma once

#include <windows.h>

#include <algorithm>
#include <vector>

namespace quorvel::testing {

inline BOOL CALLBACK AddWindowOnce(HWND hwnd, LPARAM list) {
  auto* found = reinterpret_cast<std::vector<HWND>*>(list);
  if (std::find(found->begin(), found->end(), hwnd) == found->end()) found->push_back(hwnd);
  return TRUE;
}

inline std::vector<HWND> WindowsOfThread(DWORD thread) {
  std::vector<HWND> top;
  (void)EnumThreadWindows(thread, &AddWindowOnce, reinterpret_cast<LPARAM>(&top));
  std::vector<HWND> all;
  for (const HWND window : top) {
    (void)AddWindowOnce(window, reinterpret_cast<LPARAM>(&all));
    (void)EnumChildWindows(window, &AddWindowOnce, reinterpret_cast<LPARAM>(&all));
  }
  return all;
}

}  // namespace quorvel::testing
