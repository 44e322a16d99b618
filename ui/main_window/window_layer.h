// The window layer: loads windows from their descriptions (window_description.h), raises their
// events to the handlers bound there, offers the message loop's messages to them first, and
// posts the quit message once the last loaded window is gone.
//
//   quorvel::ui::WindowLayer layer(instance);         // one per process, in the application state
//   quorvel::ui::MainWindow* window = layer.Load(descriptions, quorvel::ui::kMainWindowNumber);
//   if (window == nullptr) { /* the load failed as a whole; no window exists */ }
//   layer.SetLoopRunning();                          // from now on the quit rule applies
//   // the message loop (RunMessageLoop, app/application.cpp) offers each message it takes to
//   // layer.PreTranslate(msg) before TranslateMessage and DispatchMessageA, and keeps going
//   // past a failed GetMessageA while a window lives

//   const quorvel::ui::WindowLayer::Released released = layer.Release();  // after the loop
//
// The layer holds every loaded MainWindow, and with it every object behind its controls, until
// Release: a window whose handle is gone may still have one of its calls on the stack until the
// message loop has ended (main_window.h).
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "ui/main_window/main_window.h"
#include "ui/main_window/window_description.h"

namespace quorvel::ui {

class WindowLayer {
 public:
  // What the release leaves for the end of the process to know.
  struct Released {
    // A drop target's binding ended while OLE ran one of its calls for another program: the
    // call has returned, but its answer may still be on its way back through OLE.
    bool drop_answer_in_flight = false;
  };

  explicit WindowLayer(HINSTANCE instance);
  WindowLayer(const WindowLayer&) = delete;
  WindowLayer& operator=(const WindowLayer&) = delete;
  ~WindowLayer();

  // Builds the window with this number from the descriptions, raises its created event and shows
  // it. nullptr when there is no such description or the window or a control cannot be made.
  MainWindow* Load(std::span<const WindowDescription> descriptions, std::uint32_t number);

  // Offers a message to the loaded window it belongs to; true when consumed.
  bool PreTranslate(const MSG& msg);
  bool AnyWindowAlive() const;
  void SetLoopRunning() { loop_running_ = true; }
  bool LoopRunning() const { return loop_running_; }
  // Destroys every window still alive, as a close would; the layer still holds them.
  void DestroyAll();
  // Destroys every window still alive and forgets them all.
  Released Release();
  HINSTANCE Instance() const { return instance_; }

  // Called by a window once its WM_NCDESTROY processing is over.
  void OnWindowDestroyed();

 private:
  HINSTANCE instance_;
  std::vector<std::unique_ptr<MainWindow>> loaded_;
  bool loop_running_ = false;
};

}  // namespace quorvel::ui
