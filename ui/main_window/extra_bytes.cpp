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

// The size of the slot at `offset` of `count` extra bytes: a LONG_PTR, a LONG or a WORD, the
// largest that fits; 0 past the last (a lone byte has no call that reads it).
int SlotSize(int offset, int count) {
  const int left = count - offset;
  return left >= kWide ? kWide : left >= kLong ? kLong : left >= kWord ? kWord : 0;
}

// A pointer into memory this process allocated, as a procedure's state is.
bool PointsIntoThisProcess(LONG_PTR value) {
  MEMORY_BASIC_INFORMATION at{};
  return value != 0 && VirtualQuery(reinterpret_cast<const void*>(value), &at, sizeof at) != 0 &&
         at.State == MEM_COMMIT && at.Type == MEM_PRIVATE;
}

}  // namespace

// A window keeps the count of extra bytes its class had when it was made, so the count is read
// once.
void KeptExtraBytes::Keep(HWND hwnd, bool unicode, bool extra_bytes, bool user_data) {
  hwnd_ = hwnd;
  unicode_ = unicode;
  const int bytes = extra_bytes ? std::max(static_cast<int>(GetClassLongPtrA(hwnd, GCL_CBWNDEXTRA)), 0) : 0;
  slots_ = std::make_unique<Slot[]>(static_cast<std::size_t>(bytes) / sizeof(WORD) + 1);
  count_ = 0;
  if (user_data) slots_[static_cast<std::size_t>(count_++)] = {GWLP_USERDATA, kWide, 0, false};
  for (int offset = 0, size = 0; (size = SlotSize(offset, bytes)) != 0; offset += size) {
    slots_[static_cast<std::size_t>(count_++)] = {offset, size, 0, false};
  }
  dialog_procedure_ = GetClassWord(hwnd, GCW_ATOM) == kDialogAtom ? static_cast<int>(DWLP_DLGPROC) : -1;
  Read();
}

// A dialog's procedure is read and written in the character set of the window: the system hands
// out a stand-in for a procedure of the other set.
LONG_PTR KeptExtraBytes::Get(const Slot& slot) const {
  if (slot.size == kWide) return unicode_ ? GetWindowLongPtrW(hwnd_, slot.offset) : GetWindowLongPtrA(hwnd_, slot.offset);
  return slot.size == kLong ? GetWindowLongW(hwnd_, slot.offset) : GetWindowWord(hwnd_, slot.offset);
}

void KeptExtraBytes::Set(const Slot& slot) const {
  if (slot.size == kWide) {
    (void)(unicode_ ? SetWindowLongPtrW(hwnd_, slot.offset, slot.kept) : SetWindowLongPtrA(hwnd_, slot.offset, slot.kept));
  } else if (slot.size == kLong) {
    (void)SetWindowLongW(hwnd_, slot.offset, static_cast<LONG>(slot.kept));
  } else {
    (void)SetWindowWord(hwnd_, slot.offset, static_cast<WORD>(slot.kept));
  }
}

void KeptExtraBytes::Read() {
  if (ending_) return;
  for (int n = 0; n < count_; ++n) {
    Slot& slot = slots_[static_cast<std::size_t>(n)];
    if (slot.fixed) continue;
    const LONG_PTR now = Get(slot);
    if (now == slot.kept) continue;
    slot.kept = now;
    slot.fixed = slot.size == kWide && (slot.offset == dialog_procedure_ || PointsIntoThisProcess(now));
  }
}

void KeptExtraBytes::PutBack(bool every) {
  if (ending_) return;
  for (int n = 0; n < count_; ++n) {
    Slot& slot = slots_[static_cast<std::size_t>(n)];
    if (!every && !slot.fixed) continue;
    const LONG_PTR now = Get(slot);
    if (now == slot.kept) continue;
    if (slot.offset == dialog_procedure_ && !slot.fixed) {
      slot.kept = now;
      slot.fixed = now != 0;
    } else {
      Set(slot);
    }
  }
}

LRESULT KeptExtraBytes::Call(WNDPROC system, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  const bool outermost = depth_ == 0;
  PutBack(outermost);
  // The procedure frees its state from here on; the destruction messages reach it only from the
  // system (system_messages.h).
  if (message == WM_DESTROY || message == WM_NCDESTROY) ending_ = true;
  ++depth_;
  const LRESULT result = unicode_ ? CallWindowProcW(system, hwnd, message, wparam, lparam)
                                  : CallWindowProcA(system, hwnd, message, wparam, lparam);
  --depth_;
  if (outermost) Read();
  return result;
}

}  // namespace quorvel::ui
