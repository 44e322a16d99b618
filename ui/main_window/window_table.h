// Where a window procedure finds the object behind its window: a table in the program's own
// memory, one per thread and per kind of object, keyed by the window.
//
// Nothing a window keeps with the system is trusted for this. Any program on the desktop can
// write a window's GWLP_USERDATA, its extra bytes and its properties with SetWindowLongPtr or
// SetProp; a procedure that called through a pointer kept there would call wherever another
// program pointed it. The table is written only by the program, at a window's binding and at its
// real WM_NCDESTROY (system_messages.h), and read only on the window's own thread.
#pragma once

#include <windows.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace quorvel::ui {

// Kept thread-local and so trivially destructible: the list is made at the first binding and
// freed with the last one. (A thread-local object with a destructor of its own is destroyed by
// mingw-w64's runtime after the thread's storage is freed, which corrupts the heap when a
// thread that made windows ends.)
template <class Object>
class WindowTable {
 public:
  // Binds `hwnd` to `object`, replacing any earlier binding of the same window.
  void Bind(HWND hwnd, Object* object) {
    Unbind(hwnd);
    if (entries_ == nullptr) entries_ = new std::vector<Entry>;
    entries_->emplace_back(hwnd, object);
  }
  void Unbind(HWND hwnd) {
    UnbindIf([hwnd](HWND bound) { return bound == hwnd; });
  }
  // Unbinds every window for which `unbind(hwnd)` holds.
  template <class Predicate>
  void UnbindIf(Predicate unbind) {
    if (entries_ == nullptr) return;
    std::erase_if(*entries_, [&unbind](const Entry& entry) { return unbind(entry.first); });
    if (entries_->empty()) {
      delete entries_;
      entries_ = nullptr;
    }
  }
  bool Holds(HWND hwnd) const { return Found(hwnd) != nullptr; }
  // The object bound to `hwnd`; nullptr when there is none.
  Object* Find(HWND hwnd) const {
    const Entry* found = Found(hwnd);
    return found != nullptr ? found->second : nullptr;
  }

 private:
  // A handful of windows per thread: a short list is searched faster than any map.
  using Entry = std::pair<HWND, Object*>;
  const Entry* Found(HWND hwnd) const {
    if (entries_ == nullptr) return nullptr;
    const auto found =
        std::find_if(entries_->begin(), entries_->end(), [hwnd](const Entry& entry) { return entry.first == hwnd; });
    return found != entries_->end() ? &*found : nullptr;
  }
  std::vector<Entry>* entries_ = nullptr;
};

}  // namespace quorvel::ui
