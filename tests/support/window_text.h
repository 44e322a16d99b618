// A window's text, read each way a test needs it, every reader named after the call it makes.
// The calls differ where the tests rely on it:
// - WM_GETTEXT is answered by the window's own procedure, so it reaches every control, an EDIT
//   of another process included. Sent with a time limit: a window that hangs fails the test
//   instead of hanging it.
// - GetWindowText sends WM_GETTEXT to a window of the calling process. For a window of another
//   process it sends nothing and reads the text the system keeps for the window (what any other
//   program sees as a caption), converted into the caller's code page; an EDIT's content is not
//   part of that.
// The ANSI readers hand over the bytes exactly as the call gives them; none cuts a text short.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "tests/support/patience.h"

namespace quorvel::testing {

// How long a window may take to answer one of the messages.
inline UINT TextMessageLimitMs() { return static_cast<UINT>(Patiently(std::chrono::milliseconds(5000)).count()); }

// WM_GETTEXT sent as ANSI.
inline std::string WmGetTextA(HWND window) {
  DWORD_PTR length = 0;
  if (SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, TextMessageLimitMs(), &length) == 0) {
    return {};
  }
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  DWORD_PTR copied = 0;
  (void)SendMessageTimeoutA(window, WM_GETTEXT, static_cast<WPARAM>(text.size()), reinterpret_cast<LPARAM>(text.data()),
                            SMTO_ABORTIFHUNG, TextMessageLimitMs(), &copied);
  text.resize(static_cast<std::size_t>(copied));
  return text;
}

// WM_GETTEXT sent as UTF-16.
inline std::wstring WmGetTextW(HWND window) {
  DWORD_PTR length = 0;
  if (SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, TextMessageLimitMs(), &length) == 0) {
    return {};
  }
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  DWORD_PTR copied = 0;
  (void)SendMessageTimeoutW(window, WM_GETTEXT, static_cast<WPARAM>(text.size()), reinterpret_cast<LPARAM>(text.data()),
                            SMTO_ABORTIFHUNG, TextMessageLimitMs(), &copied);
  text.resize(static_cast<std::size_t>(copied));
  return text;
}

// GetWindowText with a buffer that grows until the text fits. No length is asked for first:
// GetWindowTextLength sends WM_GETTEXTLENGTH even to another process's window, which the read
// itself does not.
template <typename Char>
std::basic_string<Char> GrowingWindowText(HWND window, int(WINAPI* get_window_text)(HWND, Char*, int)) {
  std::basic_string<Char> text(256, Char{});
  for (;;) {
    const int copied = get_window_text(window, text.data(), static_cast<int>(text.size()));
    if (copied < 0 || static_cast<std::size_t>(copied) + 1 < text.size() || text.size() >= (std::size_t{1} << 24)) {
      text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
      return text;
    }
    text.assign(text.size() * 2, Char{});
  }
}

// GetWindowTextA: the bytes an ANSI program of the caller's code page reads.
inline std::string WindowTextA(HWND window) { return GrowingWindowText<char>(window, &GetWindowTextA); }

// GetWindowTextW: the text as any program reads it in UTF-16, whatever its code page.
inline std::wstring WindowTextW(HWND window) { return GrowingWindowText<wchar_t>(window, &GetWindowTextW); }

}  // namespace quorvel::testing
