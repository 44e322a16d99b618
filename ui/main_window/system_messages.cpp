#include "ui/main_window/system_messages.h"

#include "ui/main_window/dpi.h"
#include "ui/main_window/extra_bytes.h"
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

// A window of this thread that the system made and the watch subclassed (CoverWindow): the
// procedure it had and its extra bytes.
struct Covered {
  WNDPROC system = nullptr;
  // Still being made: takes WM_NCCREATE and WM_CREATE.
  bool being_made = true;
  // Its WM_NCDESTROY has come; the record goes once no call into the window is under way.
  bool gone = false;
  KeptExtraBytes extra_bytes;
};

thread_local WindowTable<Covered> covered;

// How many windows the program is making itself, which cover themselves (ProgramMakes).
thread_local int program_makes = 0;

LRESULT CALLBACK CoveredProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// The system's controls whose procedures write their extra bytes only while they handle one of
// their own messages, and the dialogs: their extra bytes are guarded (extra_bytes.h). Others are
// left as they are: the system writes a scroll bar's position into its extra bytes from the code
// of any window, and an input method's windows take their context there the same way. The user
// data of every such window is guarded: the system keeps the object behind the open-file dialog's
// file list there.
bool GuardsExtraBytes(HWND hwnd) {
  static constexpr const wchar_t* kGuarded[] = {
      L"#32770",           L"Button",           L"Edit",          L"ComboBox",        L"ComboLBox",
      L"ListBox",          L"Static",           L"SysListView32", L"SysHeader32",     L"ToolbarWindow32",
      L"SysTreeView32",    L"ReBarWindow32",    L"ComboBoxEx32",  L"SysTabControl32", L"msctls_statusbar32",
      L"tooltips_class32", L"msctls_progress32", L"SysLink",       L"SysPager",        L"msctls_updown32"};
  wchar_t name[32] = {};
  if (GetClassNameW(hwnd, name, 32) == 0) return false;
  for (const wchar_t* guarded : kGuarded) {
    if (lstrcmpiW(name, guarded) == 0) return true;
  }
  return false;
}

// Subclasses a window the system makes on this thread (the open-file dialog and its controls, a
// message box), before its first message, so that it too takes the system-only messages from the
// system alone. The system's procedures keep their state behind the window and free it for a
// WM_NCDESTROY, whoever sent it, and find it again through the extra bytes, whoever wrote them.
void CoverWindow(HWND hwnd) {
  auto* made = new Covered;
  const bool unicode = IsWindowUnicode(hwnd) != FALSE;
  made->extra_bytes.Keep(hwnd, unicode, GuardsExtraBytes(hwnd), true);
  covered.Bind(hwnd, made);
  const auto cover = reinterpret_cast<LONG_PTR>(&CoveredProc);
  made->system = reinterpret_cast<WNDPROC>(unicode ? SetWindowLongPtrW(hwnd, GWLP_WNDPROC, cover)
                                                   : SetWindowLongPtrA(hwnd, GWLP_WNDPROC, cover));
  if (made->system == nullptr) {
    covered.Unbind(hwnd);
    delete made;
  }
}

LRESULT CALLBACK CoveredProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  Covered* window = covered.Find(hwnd);
  if (window == nullptr || window->system == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  RECT place{};
  if (message == WM_DPICHANGED) {
    // A rescale of a top-level window to the DPI the system has for it is passed on; the
    // rectangle of one that this thread did not send is not read, the window's own place stands
    // in for it.
    if (GetAncestor(hwnd, GA_ROOT) != hwnd || LOWORD(wparam) != DpiOfWindow(hwnd)) return 0;
    if (SuggestedRect(lparam) == nullptr) {
      if (GetWindowRect(hwnd, &place) == FALSE) return 0;
      lparam = reinterpret_cast<LPARAM>(&place);
    }
  } else if (IsSystemOnly(message) && !FromTheSystem(hwnd, message, window->being_made)) {
    return 0;
  }
  if (message == WM_CREATE) window->being_made = false;
  if (message == WM_NCDESTROY) {
    covered.Unbind(hwnd);
    window->gone = true;
  }
  const LRESULT result = window->extra_bytes.Call(window->system, hwnd, message, wparam, lparam);
  // A window destroyed while one of its own messages is handled goes once that call returns.
  if (window->gone && window->extra_bytes.Idle()) delete window;
  return result;
}

// Told of each window of this thread that DestroyWindow is about to destroy, before its
// WM_DESTROY (its child windows go with it without an announcement of their own), and of each
// window made on it, before its first message.
LRESULT CALLBACK WatchWindows(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_DESTROYWND) {
    being_destroyed.UnbindGone();
    being_destroyed.Bind(reinterpret_cast<HWND>(wparam), nullptr);
  } else if (code == HCBT_CREATEWND && program_makes == 0) {
    CoverWindow(reinterpret_cast<HWND>(wparam));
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
  HHOOK destructions = set_hook_function(WH_CBT, &WatchWindows, nullptr, GetCurrentThreadId());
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

const RECT* SuggestedRect(LPARAM lparam) {
  if (lparam == 0 || !SentByThisThread()) return nullptr;
  // The system hands its rectangle over on the stack of the thread it calls, in a frame below
  // this one: a pointer anywhere else is no rectangle of the system's, and one there can always
  // be read.
  const int here = 0;
  MEMORY_BASIC_INFORMATION stack{};
  MEMORY_BASIC_INFORMATION at{};
  if (VirtualQuery(&here, &stack, sizeof stack) == 0 ||
      VirtualQuery(reinterpret_cast<const void*>(lparam), &at, sizeof at) == 0) {
    return nullptr;
  }
  const auto start = static_cast<ULONG_PTR>(lparam);
  const auto region_end = reinterpret_cast<ULONG_PTR>(at.BaseAddress) + at.RegionSize;
  if (at.AllocationBase != stack.AllocationBase || at.State != MEM_COMMIT || (at.Protect & PAGE_GUARD) != 0 ||
      start < reinterpret_cast<ULONG_PTR>(&here) || start > region_end - sizeof(RECT)) {
    return nullptr;
  }
  return reinterpret_cast<const RECT*>(lparam);
}

ProgramMakes::ProgramMakes() { ++program_makes; }
ProgramMakes::~ProgramMakes() { --program_makes; }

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
