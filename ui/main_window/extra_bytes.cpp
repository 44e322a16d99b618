#include "ui/main_window/extra_bytes.h"

#include <algorithm>
#include <cstddef>

namespace quorvel::ui {
namespace {

// The system's dialog class.
constexpr ATOM kDialogAtom = 0x8002;

constexpr int kWide = static_cast<int>(sizeof(LONG_PTR));
constexpr int kLong = static_cast<int>(sizeof(LONG));
constexpr int kWord = static_cast<int>(sizeof(WORD));

// The keepers with a call under way, the latest first: calls nest, so each leaves the list in the
// order it joined.
thread_local KeptExtraBytes* under_way = nullptr;
// How many SetAside scopes live on this thread.
thread_local int set_aside = 0;

}  // namespace

int KeptExtraBytes::SlotSize(int offset, int count) {
  const int left = count - offset;
  return left >= kWide ? kWide : left >= kLong ? kLong : left >= kWord ? kWord : 0;
}

// A window keeps the count of extra bytes its class had when it was made, so the count is read
// once.
void KeptExtraBytes::Keep(HWND hwnd, bool unicode, bool guarded) {
  hwnd_ = hwnd;
  unicode_ = unicode;
  count_ = guarded ? std::max(static_cast<int>(GetClassLongPtrA(hwnd, GCL_CBWNDEXTRA)), 0) : 0;
  kept_ = std::make_unique<LONG_PTR[]>(static_cast<std::size_t>(count_) / sizeof(WORD) + 1);
  dialog_procedure_ = GetClassWord(hwnd, GCW_ATOM) == kDialogAtom ? static_cast<int>(DWLP_DLGPROC) : -1;
  Read();
}

// A dialog's procedure is read and written in the character set of the window: the system hands
// out a stand-in for a procedure of the other set.
void KeptExtraBytes::Read() {
  if (hwnd_ == nullptr) return;
  const HWND hwnd = hwnd_;
  const bool unicode = unicode_;
  int slot = 0;
  for (int offset = 0, size = 0; (size = SlotSize(offset, count_)) != 0; offset += size, ++slot) {
    kept_[static_cast<std::size_t>(slot)] =
        size == kWide   ? (unicode ? GetWindowLongPtrW(hwnd, offset) : GetWindowLongPtrA(hwnd, offset))
        : size == kLong ? GetWindowLongW(hwnd, offset)
                        : GetWindowWord(hwnd, offset);
  }
}

void KeptExtraBytes::PutBack() {
  if (hwnd_ == nullptr) return;
  const HWND hwnd = hwnd_;
  const bool unicode = unicode_;
  int slot = 0;
  for (int offset = 0, size = 0; (size = SlotSize(offset, count_)) != 0; offset += size, ++slot) {
    LONG_PTR& kept = kept_[static_cast<std::size_t>(slot)];
    if (size == kWide) {
      const LONG_PTR now = unicode ? GetWindowLongPtrW(hwnd, offset) : GetWindowLongPtrA(hwnd, offset);
      if (now == kept) continue;
      if (offset == dialog_procedure_ && kept == 0) {
        kept = now;
      } else {
        (void)(unicode ? SetWindowLongPtrW(hwnd, offset, kept) : SetWindowLongPtrA(hwnd, offset, kept));
      }
    } else if (size == kLong) {
      if (GetWindowLongW(hwnd, offset) != kept) (void)SetWindowLongW(hwnd, offset, static_cast<LONG>(kept));
    } else if (GetWindowWord(hwnd, offset) != kept) {
      (void)SetWindowWord(hwnd, offset, static_cast<WORD>(kept));
    }
  }
}

LRESULT KeptExtraBytes::Call(WNDPROC system, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  const int waiting_depth = depth_;
  const int waiting_level = level_;
  // A call that waits under a scope begun after it counts for nothing here.
  if (level_ != set_aside) {
    level_ = set_aside;
    depth_ = 0;
  }
  const bool outermost = depth_ == 0;
  if (outermost) PutBack();
  if (waiting_depth == 0) {
    next_under_way_ = under_way;
    under_way = this;
  }
  ++depth_;
  const LRESULT result = unicode_ ? CallWindowProcW(system, hwnd, message, wparam, lparam)
                                  : CallWindowProcA(system, hwnd, message, wparam, lparam);
  if (message == WM_NCDESTROY) hwnd_ = nullptr;
  if (outermost) Read();
  depth_ = waiting_depth;
  level_ = waiting_level;
  if (waiting_depth == 0) under_way = next_under_way_;
  return result;
}

SetAside::SetAside() {
  for (KeptExtraBytes* keeper = under_way; keeper != nullptr; keeper = keeper->next_under_way_) keeper->Read();
  ++set_aside;
}

SetAside::~SetAside() {
  --set_aside;
  for (KeptExtraBytes* keeper = under_way; keeper != nullptr; keeper = keeper->next_under_way_) keeper->PutBack();
}

}  // namespace quorvel::ui
