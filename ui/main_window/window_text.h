// A window's text as the program's code page holds it.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace quorvel::ui {

// A fresh copy of a window's text; empty for no window, one that is gone, or one without text.
inline std::string WindowText(HWND hwnd) {
  if (hwnd == nullptr) return {};
  const int length = GetWindowTextLengthA(hwnd);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const int copied = GetWindowTextA(hwnd, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return text;
}

}  // namespace quorvel::ui
