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

namespace quorvel::ui {

// The table itself, of untyped objects: one copy of its code serves every kind of window.
//
// Kept thread-local and so trivially destructible: the list is made at the first binding and
// freed with the last one. (A thread-local object with a destructor of its own is destroyed by
// mingw-w64's runtime after the thread's storage is freed, which corrupts the heap when a
// thread that made windows ends.)
class WindowList {
 public:
  // Binds `hwnd` to `object`, replacing any earlier binding of the same window.
  void Bind(HWND hwnd, void* object);
  void Unbind(HWND hwnd);
  // Unbinds every window that no longer exists.
  void UnbindGone();
  bool Holds(HWND hwnd) const { return Found(hwnd) != nullptr; }
  // The object bound to `hwnd`; nullptr when there is none.
  void* Find(HWND hwnd) const {
    const Entry* found = Found(hwnd);
    return found != nullptr ? found->object : nullptr;
  }

 private:
  // A handful of windows per thread: a short list is searched faster than any map.
  struct Entry {
    HWND hwnd;
    void* object;
  };
  const Entry* Found(HWND hwnd) const;
  // Takes out the entries for which `gone` holds; frees the list once it is empty.
  void Remove(bool (*gone)(HWND hwnd, HWND unbound), HWND unbound);

  Entry* entries_ = nullptr;
  int count_ = 0;
  int capacity_ = 0;
};

// The table of one kind of object.
template <class Object>
class WindowTable {
 public:
  void Bind(HWND hwnd, Object* object) { list_.Bind(hwnd, object); }
  void Unbind(HWND hwnd) { list_.Unbind(hwnd); }
  void UnbindGone() { list_.UnbindGone(); }
  bool Holds(HWND hwnd) const { return list_.Holds(hwnd); }
  Object* Find(HWND hwnd) const { return static_cast<Object*>(list_.Find(hwnd)); }

 private:
  WindowList list_;
};

}  // namespace quorvel::ui
