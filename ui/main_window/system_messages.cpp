#include "ui/main_window/system_messages.h"

#include <algorithm>
#include <vector>

#include "common/unique_handle.h"

namespace quorvel::ui {
namespace {

// The windows this thread is destroying: each was announced by the system, and those still
// listed once they are gone are forgotten at the next announcement.
thread_local std::vector<HWND> being_destroyed;

// Sees every message a loop of this thread takes from the queue, before the loop does.
LRESULT CALLBACK DropPostedCopies(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION) {
    auto* message = reinterpret_cast<MSG*>(lparam);
    if (IsSystemOnly(message->message)) {
      message->message = WM_NULL;
      message->wParam = 0;
      message->lParam = 0;
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

// Told of each window of this thread that DestroyWindow is about to destroy, before its
// WM_DESTROY; its child windows go with it without an announcement of their own.
LRESULT CALLBACK NoteDestruction(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_DESTROYWND) {
    std::erase_if(being_destroyed, [](HWND hwnd) { return IsWindow(hwnd) == FALSE; });
    being_destroyed.push_back(reinterpret_cast<HWND>(wparam));
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

bool BeingDestroyed(HWND hwnd) {
  for (HWND window = hwnd; window != nullptr; window = GetAncestor(window, GA_PARENT)) {
    if (std::find(being_destroyed.begin(), being_destroyed.end(), window) != being_destroyed.end()) return true;
  }
  return false;
}

bool SentFromAnotherThread() {
  return (InSendMessageEx(nullptr) & (ISMEX_SEND | ISMEX_NOTIFY | ISMEX_CALLBACK)) != 0;
}

struct ThreadWatch {
  unique_hhook posted{SetWindowsHookExA(WH_GETMESSAGE, &DropPostedCopies, nullptr, GetCurrentThreadId())};
  unique_hhook destructions{SetWindowsHookExA(WH_CBT, &NoteDestruction, nullptr, GetCurrentThreadId())};
};

}  // namespace

void WatchThisThread() { static thread_local const ThreadWatch watch; }

bool FromTheSystem(HWND hwnd, UINT message, bool being_made) {
  switch (message) {
    case WM_NCCREATE:
    case WM_CREATE:
      return being_made;
    case WM_DESTROY:
      return BeingDestroyed(hwnd);
    case WM_NCDESTROY:
      if (!BeingDestroyed(hwnd)) return false;
      std::erase(being_destroyed, hwnd);
      return true;
    case WM_DPICHANGED:
      return !SentFromAnotherThread();
    default:
      return true;
  }
}

}  // namespace quorvel::ui
