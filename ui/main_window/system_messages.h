// What a window takes only from the system.
//
// The system makes, destroys and rescales a window with messages it sends itself, on the window's
// own thread, and never posts. Any other program on the desktop can post the same messages to
// the window, or send them from a thread of its own, with whatever parameters it likes: a
// WM_NCDESTROY that would tear down a live window, a WM_DPICHANGED whose rectangle points
// anywhere. Such copies are dropped: a posted one on its way out of the queue, whichever message
// loop takes it (the program's own, a modal dialog's, OLE's drag loop), a sent one in the window
// procedure (FromTheSystem).
//
// Whether a message came from another thread is not asked of the message itself for the
// destruction messages: under Wine that answer goes wrong for good once a message from another
// process could not be handed over (a text of a megabyte), and a window that then took its own
// destruction for a forgery would never go. The system announces each destruction to the
// thread's hooks before the first of its messages instead.
#pragma once

#include <windows.h>

namespace quorvel::ui {

// The messages only the system sends.
[[nodiscard]] constexpr bool IsSystemOnly(UINT message) {
  switch (message) {
    case WM_NCCREATE:
    case WM_CREATE:
    case WM_DESTROY:
    case WM_NCDESTROY:
    case WM_DPICHANGED:
      return true;
    default:
      return false;
  }
}

// Sets this thread's watch, once, before its first window of the program's own is made: from then
// on a system-only message posted to any window of the thread is taken out of the queue as
// WM_NULL, and each window's destruction is noted before its first message. The watch ends with
// the thread. True when the watch is set (now or earlier); false when the system refused it.
bool WatchThisThread();

// How the watch's hooks are set: SetWindowsHookExA unless a test puts another way here, before
// the thread's first window, to see the program without its watch.
using SetHookFunction = HHOOK(WINAPI*)(int, HOOKPROC, HINSTANCE, DWORD);
void SetHookFunctionForThisThread(SetHookFunction set_hook);

// True when the system itself sent this system-only message to `hwnd`, which belongs to this
// thread: WM_NCCREATE and WM_CREATE while the window is `being_made` by the program, WM_DESTROY
// and WM_NCDESTROY while the window, or the window it belongs to, is being destroyed (any of them
// when the thread has no watch), and WM_DPICHANGED to a top-level window (whose DPI the window
// takes from the system). Any other message is taken as it comes.
[[nodiscard]] bool FromTheSystem(HWND hwnd, UINT message, bool being_made);

// True when the message being handled was sent from this thread, as the system sends its own,
// and could not have been posted: the watch is set. A pointer in a system-only message is read
// only then. The answer is also false for a message the system sends while the thread handles
// one sent from another thread, so a false answer is no reason to drop a message.
[[nodiscard]] bool SentByThisThread();

// The rectangle of a WM_DPICHANGED being handled, when the system can have sent it: the message
// was sent by this thread (SentByThisThread) and the pointer lies on this thread's stack, where
// the system hands it over. Null otherwise: the rectangle is then not to be read.
[[nodiscard]] const RECT* SuggestedRect(LPARAM lparam);

// While one lives, the windows this thread makes are the program's own, which take the messages
// only the system sends from the system themselves (base_window.h, controls.h). Every other
// window made on a watched thread, by the system or a library for the program, is subclassed by
// the watch as it is made and takes them from the system alone as well.
class ProgramMakes {
 public:
  ProgramMakes();
  ~ProgramMakes();
  ProgramMakes(const ProgramMakes&) = delete;
  ProgramMakes& operator=(const ProgramMakes&) = delete;
};

}  // namespace quorvel::ui
