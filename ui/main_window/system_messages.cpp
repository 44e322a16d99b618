#include "ui/main_window/system_messages.h"

#include "ui/main_window/window_table.h"

namespace quorvel::ui {
namespace {

// The windows this thread is destroying: each was announced by the system, and those still
// listed once they are gone are forgotten at the next announcement.
thread_local WindowList being_destroyed;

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
    being_destroyed.UnbindGone();
    being_destroyed.Bind(reinterpret_cast<HWND>(wparam), nullptr);
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

bool BeingDestroyed(HWND hwnd) {
  for (HWND window = hwnd; window != nullptr; window = GetAncestor(window, GA_PARENT)) {
    if (being_destroyed.Holds(window)) return true;
  }
  return false;
}

bool SentFromAnotherThread() {
  return (InSendMessageEx(nullptr) & (ISMEX_SEND | ISMEX_NOTIFY | ISMEX_CALLBACK)) != 0;
}

thread_local SetHookFunction set_hook_function = &SetWindowsHookExA;

// The hooks are never removed by hand: the system removes a thread's hooks as the thread ends,
// and a thread-local object without a destructor is one the runtime cannot get wrong.
struct ThreadWatch {
  HHOOK posted = set_hook_function(WH_GETMESSAGE, &DropPostedCopies, nullptr, GetCurrentThreadId());
  HHOOK destructions = set_hook_function(WH_CBT, &NoteDestruction, nullptr, GetCurrentThreadId());
  // Each hook on its own is worth keeping: without the announcements the destruction messages are
  // taken as they come, without the queue's watch the program's loop drops the posted copies.
  bool AnnouncesDestructions() const { return destructions != nullptr; }
  bool Set() const { return posted != nullptr && destructions != nullptr; }
};

// Null until the thread's first window of the program's own.
thread_local const ThreadWatch* watch = nullptr;

bool Watched() { return watch != nullptr && watch->Set(); }

}  // namespace

bool WatchThisThread() {
  static thread_local const ThreadWatch made;
  watch = &made;
  return made.Set();
}

void SetHookFunctionForThisThread(SetHookFunction set_hook) {
  set_hook_function = set_hook != nullptr ? set_hook : &SetWindowsHookExA;
}

bool SentByThisThread() { return Watched() && !SentFromAnotherThread(); }

bool FromTheSystem(HWND hwnd, UINT message, bool being_made) {
  switch (message) {
    case WM_NCCREATE:
    case WM_CREATE:
      return being_made;
    case WM_DESTROY:
      return watch == nullptr || !watch->AnnouncesDestructions() || BeingDestroyed(hwnd);
    case WM_NCDESTROY:
      if (watch == nullptr || !watch->AnnouncesDestructions()) return true;
      if (!BeingDestroyed(hwnd)) return false;
      being_destroyed.Unbind(hwnd);
      return true;
    case WM_DPICHANGED:
      return GetAncestor(hwnd, GA_ROOT) == hwnd;
    default:
      return true;
  }
}

}  // namespace quorvel::ui
