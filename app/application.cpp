#include "app/application.h"

#include <algorithm>
#include <vector>

#include "common/code_page.h"
#include "common/program_texts.h"
#include "common/system_library.h"

namespace quorvel::app {
namespace {

// The program keeps nothing that needs releasing at exit.
void ProgramExitHook() {}

// The program has no start-up work of its own.
int ProgramStartUp() { return 0; }

void ShowLoadFailure() {
  (void)MessageBoxA(nullptr, ui::Texts().load_failure.c_str(), "Quorvel", MB_OK | MB_ICONERROR);
}

}  // namespace

std::string ExecutableFolder(std::string_view path, UINT code_page) {
  const std::string text(path);
  const char* last_backslash = nullptr;
  for (const char* p = text.c_str(); *p != '\0'; p = CharNextExA(static_cast<WORD>(code_page), p, 0)) {
    if (*p == '\\') last_backslash = p;
  }
  if (last_backslash == nullptr) return {};
  // "C:" alone names the current folder of drive C, not its root: a program at the root of a
  // drive keeps the backslash. No double-byte code page has ':' as a second byte.
  const bool drive_root = last_backslash != text.c_str() && last_backslash[-1] == ':';
  return std::string(text.c_str(), drive_root ? last_backslash + 1 : last_backslash);
}

std::optional<std::string> FolderToWorkIn(const char* module_path, DWORD length, DWORD buffer_size) {
  // A path that filled the whole buffer was cut short, and cutting it at its last backslash
  // could name some other folder.
  if (length == 0 || length >= buffer_size) return std::nullopt;
  return ExecutableFolder(std::string_view(module_path, length));
}

DWORD ModulePathBufferSize() { return static_cast<DWORD>(ui::BytesForUnits(MAX_PATH)); }

void SetUpWindowLayer(ApplicationState& state) {
  // The drop target needs OLE on this thread; start-up goes on whatever it answers.
  (void)OleInitialize(nullptr);
  state.ole_started = true;

  // A path of MAX_PATH UTF-16 units fits whatever the code page: under UTF-8 a Chinese
  // character takes three bytes.
  std::vector<char> path(ModulePathBufferSize(), '\0');
  const DWORD size = static_cast<DWORD>(path.size());
  const DWORD length = GetModuleFileNameA(nullptr, path.data(), size);
  if (const auto folder = FolderToWorkIn(path.data(), length, size)) {
    // Started from anywhere, the program works in its own folder; a failure changes nothing.
    (void)SetCurrentDirectoryA(folder->c_str());
  }

  state.ui_thread = GetCurrentThreadId();
}

void RegisterExitHook(ApplicationState& state, ExitHook hook) {
  if (std::find(state.exit_hooks.begin(), state.exit_hooks.end(), hook) == state.exit_hooks.end()) {
    state.exit_hooks.push_back(hook);
  }
}

AfterFailure AfterGetMessageFailed(unsigned failures_in_a_row, bool any_window_alive) {
  // The call failed, though the record and the filter are sound: a message the system could not
  // hand over (under Wine, a text of a megabyte sent from another process). That message is
  // lost, not the program: the loop goes on, and ends with the quit message. Should the calls
  // keep failing, the thread waits a little between them rather than spin; and once no window
  // is left, the quit message the last one posted may be what cannot be had, so nothing is left
  // to wait for: the loop ends as that message would have ended it.
  if (failures_in_a_row <= 1) return AfterFailure::Retry;
  return any_window_alive ? AfterFailure::WaitThenRetry : AfterFailure::End;
}

int RunMessageLoop(ApplicationState& state) {
  state.window_layer.SetLoopRunning();
  if (!state.window_layer.AnyWindowAlive()) return 0;
  MSG message{};
  unsigned failures_in_a_row = 0;
  for (;;) {
    const BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    if (got == -1) {
      switch (AfterGetMessageFailed(++failures_in_a_row, state.window_layer.AnyWindowAlive())) {
        case AfterFailure::Retry:
          continue;
        case AfterFailure::WaitThenRetry:
          Sleep(10);
          continue;
        case AfterFailure::End:
          return 0;
      }
    }
    failures_in_a_row = 0;
    if (state.window_layer.PreTranslate(message)) continue;
    (void)TranslateMessage(&message);
    (void)DispatchMessageA(&message);
  }
}

void ExitProcessing(ApplicationState& state) {
  state.ended = true;
  // Whatever ended the loop, the program ends as a close ends it: a window still open (the quit
  // came from another program) is destroyed first, so that its about-to-be-destroyed event runs
  // before the exit hooks, while everything it may use still stands.
  state.window_layer.DestroyAll();
  std::vector<ExitHook> hooks;
  hooks.swap(state.exit_hooks);
  for (ExitHook hook : hooks) hook();
  const ui::WindowLayer::Released released = state.window_layer.Release();
  // The window closed while OLE ran a drop target call for another program: the call has
  // returned, but its answer may still be on one of OLE's own threads on its way back. Ending OLE
  // at once would drop it, and the drag source would see its call fail instead of the answer.
  // Nothing tells when the answer has gone, so OLE is given a moment; only after such a close.
  if (released.drop_answer_in_flight) Sleep(500);
  if (state.ole_started) OleUninitialize();
}

int RunProgram(HINSTANCE instance, std::span<const ui::WindowDescription> descriptions) {
  // Before anything can load a library: none may come from the program's folder.
  KeepLibrarySearchInSystemFolder();
  ApplicationState state(instance);
  SetUpWindowLayer(state);
  // Program-wide state: the program keeps none.
  RegisterExitHook(state, &ProgramExitHook);
  (void)ProgramStartUp();  // no work, and its 0 is not used
  if (state.window_layer.Load(descriptions, ui::kMainWindowNumber) == nullptr) {
    // Ends at once: the exit hooks are not run.
    ShowLoadFailure();
    return -1;
  }
  int exit_code = RunMessageLoop(state);
  // The program posts its quit message only once its window is gone. One that came while the
  // window was still open was posted by another program: the program ends as a close ends it.
  if (state.window_layer.AnyWindowAlive()) exit_code = 0;
  ExitProcessing(state);
  return exit_code;
}

}  // namespace quorvel::app
