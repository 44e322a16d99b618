// The extra bytes of one of the system's windows, guarded against writes from outside.
//
// The system's procedure of a control (a text box, a button, a combo box, a list view) keeps the
// pointer to its state in the window's extra bytes, and any program on the desktop may write them
// with SetWindowLongPtr; the next message would then have the system's procedure read and write
// wherever that program pointed. Such a procedure changes its own extra bytes only while it
// handles a message, so when no call into it is under way, what they hold should be what the last
// call left: each slot that differs was written from outside and is put back before the procedure
// runs again. A nested call (the window sending itself a message) restores nothing, since the
// procedure may have changed a slot itself just before.
//
// A call of the program's own can run a modal loop while a control's call waits under it (the
// button's click opens the open-file dialog): the control's procedure does nothing meanwhile, so
// the extra bytes are read as it left them when such a call begins (SetAside), and put back before
// the waiting call goes on; messages the loop gives the control are guarded as if none were under
// way.
//
// A dialog is the one window the system writes from outside its messages: it gets its dialog
// procedure once the window is made. That slot takes its first value as it comes.
#pragma once

#include <windows.h>

#include <memory>

namespace quorvel::ui {

class KeptExtraBytes {
 public:
  // Takes the window whose procedure is `unicode` or not. When `guarded`, sizes the copy from the
  // window's class and reads the extra bytes as they are now; otherwise nothing is guarded.
  void Keep(HWND hwnd, bool unicode, bool guarded = true);

  // The system's procedure for this message, with the slots written from outside put back first,
  // and the extra bytes read again once the outermost call returns (not after WM_NCDESTROY: the
  // window is gone).
  LRESULT Call(WNDPROC system, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  // No call into the procedure is under way.
  bool Idle() const { return depth_ == 0; }

 private:
  friend class SetAside;
  void Read();
  void PutBack();

  // The size of the slot at `offset` of `count` extra bytes: a LONG_PTR, a LONG or a WORD, the
  // largest that fits; 0 past the last (a lone byte has no call that reads it).
  static int SlotSize(int offset, int count);

  // The extra bytes as the procedure last left them, one value per slot (SlotSize). Kept in the
  // program's memory, never in the window's: another program can write the window's storage but
  // not this.
  std::unique_ptr<LONG_PTR[]> kept_;
  int count_ = 0;
  // The offset of a dialog's procedure; -1 for any other window.
  int dialog_procedure_ = -1;
  HWND hwnd_ = nullptr;
  bool unicode_ = false;
  // How many calls into the procedure are under way, counted from the SetAside scope `level_`.
  int depth_ = 0;
  int level_ = 0;
  // The next keeper of the thread with a call under way.
  KeptExtraBytes* next_under_way_ = nullptr;
};

// While one lives, the calls into the guarded procedures of this thread that are under way wait
// for it (a modal loop runs): each window's extra bytes are read as its procedure left them, and
// put back once more as the scope ends, before those calls go on.
class SetAside {
 public:
  SetAside();
  ~SetAside();
  SetAside(const SetAside&) = delete;
  SetAside& operator=(const SetAside&) = delete;
};

}  // namespace quorvel::ui
