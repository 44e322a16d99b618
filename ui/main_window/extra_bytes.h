// The extra bytes of one of the system's windows, guarded against writes from outside.
//
// The system's procedure of a control (a text box, a button, a combo box, a list view) keeps the
// pointer to its state in the window's extra bytes, and any program on the desktop may write them
// with SetWindowLongPtr; the next message would then have the system's procedure read and write
// wherever that program pointed. Such a procedure sets that pointer once, as the window is made,
// and takes it away only as the window is destroyed. So a slot that holds a pointer into the
// program's own memory is fixed: whatever it holds when a call into the procedure begins, nested
// or not, it holds the pointer again. That also covers the calls that wait while the program or
// the system runs a modal loop (a button's click that opens the open-file dialog, a context menu,
// a message box, a move, the clipboard's owner asked for its data), where a write from outside
// would otherwise pass for the procedure's own. Once the system destroys the window, nothing is
// put back: the procedure frees its state then.
//
// Any other slot may change with the procedure's own work. What differs from what the last call
// left when no call is under way was written from outside and is put back before the procedure
// runs again; a nested call puts none of them back, since the procedure may have changed one just
// before.
//
// A dialog is the one window the system writes from outside its messages: it gets its dialog
// procedure once the window is made. That slot takes its first value as it comes, and is fixed
// from then on.
#pragma once

#include <windows.h>

#include <memory>

namespace quorvel::ui {

class KeptExtraBytes {
 public:
  // Takes the window whose procedure is `unicode` or not, and reads the slots as they are now:
  // its extra bytes when `extra_bytes`, its user data when `user_data` (where the system keeps the
  // object behind some of its windows). Nothing else is guarded.
  void Keep(HWND hwnd, bool unicode, bool extra_bytes, bool user_data = false);

  // The system's procedure for this message, with the slots written from outside put back first,
  // and read again once the outermost call returns.
  LRESULT Call(WNDPROC system, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  // No call into the procedure is under way.
  bool Idle() const { return depth_ == 0; }

 private:
  struct Slot {
    int offset;
    int size;
    LONG_PTR kept;
    // Holds the procedure's pointer (or a dialog's procedure), which it never changes.
    bool fixed;
  };

  LONG_PTR Get(const Slot& slot) const;
  void Set(const Slot& slot) const;
  void Read();
  // Puts back the fixed slots only, or every slot.
  void PutBack(bool every);

  std::unique_ptr<Slot[]> slots_;
  int count_ = 0;
  // The offset of a dialog's procedure; -1 for any other window.
  int dialog_procedure_ = -1;
  HWND hwnd_ = nullptr;
  bool unicode_ = false;
  // The system has begun to destroy the window.
  bool ending_ = false;
  // How many calls into the procedure are under way.
  int depth_ = 0;
};

}  // namespace quorvel::ui
