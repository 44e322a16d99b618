#include "ui/main_window/window_layer.h"

#include <algorithm>

#include "ui/main_window/system_messages.h"

namespace quorvel::ui {

WindowLayer::WindowLayer(HINSTANCE instance) : instance_(instance) {}

WindowLayer::~WindowLayer() { (void)Release(); }  // nothing is left to tell at this point

MainWindow* WindowLayer::Load(std::span<const WindowDescription> descriptions, std::uint32_t number) {
  const auto found = std::find_if(descriptions.begin(), descriptions.end(),
                                  [number](const WindowDescription& d) { return d.number == number; });
  if (found == descriptions.end()) return nullptr;
  loaded_.push_back(std::make_unique<MainWindow>(*this, *found));
  MainWindow* window = loaded_.back().get();
  if (!window->Build(instance_)) {
    loaded_.pop_back();
    return nullptr;
  }
  window->RaiseCreatedAndShow();
  return window;
}

bool WindowLayer::PreTranslate(const MSG& msg) {
  // The system never posts what only it sends: a copy in the queue is another program's. The
  // thread's watch takes such copies out for every loop; this is for a thread without it.
  if (IsSystemOnly(msg.message)) return true;
  for (const auto& window : loaded_) {
    if (window->PreTranslate(msg)) return true;
  }
  return false;
}

bool WindowLayer::AnyWindowAlive() const {
  return std::any_of(loaded_.begin(), loaded_.end(), [](const auto& w) { return w->Alive(); });
}

void WindowLayer::OnWindowDestroyed() {
  if (loop_running_ && !AnyWindowAlive()) PostQuitMessage(0);
}

void WindowLayer::DestroyAll() {
  // Destroying a window may call back into OnWindowDestroyed, which only reads the list.
  for (const auto& window : loaded_) window->Destroy();
}

WindowLayer::Released WindowLayer::Release() {
  Released released;
  // Destroying a window may call back into OnWindowDestroyed, which only reads the list.
  for (const auto& window : loaded_) {
    window->Destroy();
    released.drop_answer_in_flight = released.drop_answer_in_flight || window->DropCallOutlivedBinding();
  }
  loaded_.clear();
  return released;
}

}  // namespace quorvel::ui
