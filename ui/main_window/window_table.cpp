/*
 * Keeps a thread's window bindings as a growable array of window and object pairs. Bind unbinds
 * first, so a window never appears twice. Every removal goes through Remove, which compacts the
 * array in place and frees it once it is empty, so a list with no windows holds no memory.
 */
#include "ui/main_window/window_table.h"

#include <cstdlib>

namespace quorvel::ui {

void WindowList::Bind(HWND hwnd, void* object) {
  Unbind(hwnd);
  // Capacity grows 8, 16, 32 and so on, doubling only when the array is full.
  if (count_ == capacity_) {
    const int capacity = capacity_ == 0 ? 8 : capacity_ * 2;
    void* grown = std::realloc(entries_, static_cast<std::size_t>(capacity) * sizeof(Entry));
    // Out of memory: the process ends, as a failed allocation ends it anywhere in the program.
    if (grown == nullptr) std::abort();
    entries_ = static_cast<Entry*>(grown);
    capacity_ = capacity;
  }
  entries_[count_++] = {hwnd, object};
}

void WindowList::Unbind(HWND hwnd) {
  Remove([](HWND bound, HWND unbound) { return bound == unbound; }, hwnd);
}

void WindowList::UnbindGone() {
  Remove([](HWND bound, HWND) { return IsWindow(bound) == FALSE; }, nullptr);
}

const WindowList::Entry* WindowList::Found(HWND hwnd) const {
  for (int n = 0; n < count_; ++n) {
    if (entries_[n].hwnd == hwnd) return &entries_[n];
  }
  return nullptr;
}

// The surviving entries keep their order. `unbound` is passed to `gone` unchanged and means
// something only to the predicate.
void WindowList::Remove(bool (*gone)(HWND hwnd, HWND unbound), HWND unbound) {
  int kept = 0;
  for (int n = 0; n < count_; ++n) {
    if (!gone(entries_[n].hwnd, unbound)) entries_[kept++] = entries_[n];
  }
  count_ = kept;
  if (count_ == 0) {
    std::free(entries_);
    entries_ = nullptr;
    capacity_ = 0;
  }
}

}  // namespace quorvel::ui
