// Every window message from 0 to 0x3FF, posted and sent from another process to every window of
// quorvel.exe's thread (the main window, each of its controls, the hidden windows the system and
// OLE make there), each with the parameters another program would most likely try: 0, 0x10 and
// 0xFFFFFFFF as wParam, 0, 0x10 and 0x7FFF0000 as lParam. After each message the program must
// still run and answer; at the end its text box must take a text, its button must open the
// chooser, and a close must end it with exit code 0.
//
//   message_sweep [QUORVEL_EXE [FIRST]]   a line for each message that stopped the program, then
//                                         a summary; exit code 0 when none did. Without a program,
//                                         the one the tests run (QUORVEL_TEST_EXE, or this build's);
//                                         a Linux path is taken as Wine's drive Z:. FIRST: where
//                                         to begin
//
// Then, with the open-file dialog open (a window of the same thread, made by the system), the
// messages only the system sends, posted and sent the same way to the dialog and every window in
// it: the program must still answer, and the dialog's Cancel must still close it.
//
// Left out: the messages whose meaning is to end the program (a close, the end of the session),
// keys and clicks, the messages that open a modal loop (the system menu, moving and sizing), and
// 0x0191, which under Wine ends any program. The sending runs in a worker process of its own: for
// a message that carries a pointer by its definition, the system reads the record in the sender
// before it sends, and a pointer that points nowhere ends the sender, not the program.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/tool_driver.h"
#include "tests/support/thread_windows.h"

namespace {

constexpr UINT kLastMessage = 0x3FF;
constexpr WPARAM kWParams[] = {0, 0x10, 0xFFFFFFFF};
constexpr LPARAM kLParams[] = {0, 0x10, 0x7FFF0000};
constexpr int kStopped = 3;

bool LeftOut(UINT message) {
  switch (message) {
    case WM_CLOSE:
    case WM_QUERYENDSESSION:
    case WM_QUIT:
    case WM_ENDSESSION:
    case WM_SYSCOMMAND:
    case WM_CONTEXTMENU:
    case BM_CLICK:  // a click, which opens the chooser's modal loop
    case 0x0191:  // ends any program under Wine
    case 0x0313:  // opens the system menu
      return true;
    default:
      return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
             (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
             (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK);
  }
}

// What only the system sends, in increasing order: all the dialog's windows are sent.
bool SystemOnly(UINT message) {
  return message == WM_CREATE || message == WM_DESTROY || message == WM_NCCREATE || message == WM_NCDESTROY ||
         message == WM_DPICHANGED;
}

bool Answers(HWND window, HANDLE process) {
  DWORD_PTR ignored = 0;
  return WaitForSingleObject(process, 0) == WAIT_TIMEOUT && IsWindow(window) &&
         SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored) != 0;
}

// A crash while sending ends the worker at once, without a debugger.
LONG WINAPI EndWorker(EXCEPTION_POINTERS*) {
  ExitProcess(0xC5);
  return EXCEPTION_CONTINUE_SEARCH;
}

// The worker: from `first` on, sends each message (only those the system alone sends when
// `system_only`) to `targets`, after writing the message's number to `progress`.
int Work(DWORD process_id, HWND main_window, UINT first, bool system_only, const wchar_t* progress,
         const std::vector<HWND>& targets) {
  SetUnhandledExceptionFilter(&EndWorker);
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, process_id);
  if (process == nullptr) return 1;
  // Readable memory at the larger pointer, so that only the small one can end the worker.
  (void)VirtualAlloc(reinterpret_cast<void*>(kLParams[2]), 0x10000, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  for (UINT message = first; message <= kLastMessage; ++message) {
    if (LeftOut(message) || (system_only && !SystemOnly(message))) continue;
    FILE* mark = _wfopen(progress, L"w");
    if (mark != nullptr) {
      std::fprintf(mark, "%u\n", message);
      std::fclose(mark);
    }
    for (const HWND target : targets) {
      for (const WPARAM wparam : kWParams) {
        for (const LPARAM lparam : kLParams) {
          (void)PostMessageA(target, message, wparam, lparam);
          DWORD_PTR ignored = 0;
          (void)SendMessageTimeoutA(target, message, wparam, lparam, SMTO_ABORTIFHUNG, 1000, &ignored);
        }
      }
    }
    Sleep(2);  // the posted ones go through the program's loop
    if (!Answers(main_window, process)) return kStopped;
  }
  // Only this mark says the worker got to the end: Wine ends a process whose request it cannot
  // carry (a buffer of 4 GB asked for) with exit code 0 as well.
  FILE* mark = _wfopen(progress, L"w");
  if (mark == nullptr) return 1;
  std::fprintf(mark, "done\n");
  std::fclose(mark);
  return 0;
}

struct Program {
  PROCESS_INFORMATION info{};
  HWND main = nullptr;
  // Every window of its thread once it shows its window, found as any program finds them. Those
  // the system makes later (the open-file dialog, with its controls and their pop-ups) are swept
  // apart, with the messages only the system sends.
  std::vector<HWND> windows;
};

bool Start(const std::wstring& exe, Program& program) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  std::wstring line = L"\"" + exe + L"\"";
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &program.info) ==
      FALSE) {
    return false;
  }
  quorvel::testing::WaitUntil([&] {
    for (HWND window : quorvel::testing::TopLevelWindowsOf(program.info.dwProcessId, quorvel::ui::kMainWindowClass)) {
      if (IsWindowVisible(window)) program.main = window;
    }
    return program.main != nullptr;
  });
  if (program.main == nullptr) return false;
  program.windows = quorvel::testing::WindowsOfThread(GetWindowThreadProcessId(program.main, nullptr));
  return true;
}

void End(Program& program) {
  if (WaitForSingleObject(program.info.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(program.info.hProcess, 0xDEAD);
  CloseHandle(program.info.hProcess);
  CloseHandle(program.info.hThread);
  program = Program{};
}

// The message the worker was at, or nothing once it got to the end.
std::optional<UINT> ReadProgress(const wchar_t* progress) {
  unsigned message = 0;
  FILE* mark = _wfopen(progress, L"r");
  if (mark == nullptr) return 0u;
  const int read = std::fscanf(mark, "%u", &message);
  std::fclose(mark);
  if (read != 1) return std::nullopt;
  return message;
}

// The program's path as Windows names it: a Linux path is on Wine's drive Z:.
std::wstring WindowsPath(std::wstring path) {
  if (path.empty() || path.front() != L'/') return path;
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return L"Z:" + path;
}

// Where the workers stand, and what they found.
struct Sweep {
  std::wstring exe;
  std::wstring self;
  std::wstring progress;
  int stops = 0;
  int sender_ends = 0;
};

// Runs workers from `first` on until one gets to the end, each sending to `targets` (only the
// messages the system alone sends when `system_only`). After a message that stopped the program,
// the program is started again and `restarted` says where the sweep goes on: with the new
// program's windows, or nowhere (false: the sweep ends). False when a worker could not be run or
// the program not started again.
bool RunWorkers(Sweep& sweep, Program& program, std::vector<HWND> targets, UINT first, bool system_only,
                const std::function<bool(const Program&, std::vector<HWND>&)>& restarted) {
  while (first <= kLastMessage) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION worker{};
    std::wstring line = L"\"" + sweep.self + L"\" " + (system_only ? L"--system-only-worker " : L"--worker ") +
                        std::to_wstring(program.info.dwProcessId) + L" " +
                        std::to_wstring(reinterpret_cast<UINT_PTR>(program.main)) + L" " + std::to_wstring(first) +
                        L" \"" + sweep.progress + L"\"";
    for (const HWND window : targets) line += L" " + std::to_wstring(reinterpret_cast<UINT_PTR>(window));
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &worker) ==
        FALSE) {
      std::fprintf(stderr, "message_sweep: no worker\n");
      return false;
    }
    WaitForSingleObject(worker.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(worker.hProcess, &code);
    CloseHandle(worker.hProcess);
    CloseHandle(worker.hThread);
    const std::optional<UINT> progressed = ReadProgress(sweep.progress.c_str());
    if (!progressed) return true;
    const UINT at = *progressed;
    if (code == kStopped || !Answers(program.main, program.info.hProcess)) {
      ++sweep.stops;
      DWORD exit_code = 0;
      GetExitCodeProcess(program.info.hProcess, &exit_code);
      std::printf("0x%04X stopped the program (at or just after it; %s, exit code 0x%lX)\n", at,
                  exit_code == STILL_ACTIVE ? "not answering" : "ended", exit_code);
      End(program);
      if (!Start(sweep.exe, program)) {
        std::fprintf(stderr, "message_sweep: the program showed no window again\n");
        return false;
      }
      if (!restarted(program, targets)) return true;
    } else {
      ++sweep.sender_ends;
      std::printf("0x%04X ended the sender, not the program (a record the system reads before it sends)\n", at);
    }
    first = at + 1;
  }
  return true;
}

void PrintClasses(const char* what, const std::vector<HWND>& windows) {
  std::printf("%s:", what);
  for (const HWND window : windows) {
    char name[64] = {};
    (void)GetClassNameA(window, name, sizeof name);
    std::printf(" %s", name);
  }
  std::printf("\n");
}

int Drive(const std::wstring& exe, UINT first_message) {
  Sweep sweep;
  sweep.exe = exe;
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  sweep.self = self;
  wchar_t folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  sweep.progress = std::wstring(folder) + L"message-sweep-" + std::to_wstring(GetCurrentProcessId());
  Program program;
  if (!Start(exe, program)) {
    std::fprintf(stderr, "message_sweep: the program showed no window\n");
    return 1;
  }
  // The windows the workers send to, named by their classes.
  PrintClasses("the program's thread has these windows", program.windows);
  const auto go_on_with_its_windows = [](const Program& started, std::vector<HWND>& targets) {
    targets = started.windows;
    return true;
  };
  if (!RunWorkers(sweep, program, program.windows, first_message, false, go_on_with_its_windows)) return 1;

  // The open-file dialog's windows: those of the thread the program did not have before.
  bool dialog_closes = false;
  int dialog_windows = 0;
  {
    const quorvel::e2e::ToolWindows tool = quorvel::e2e::ToolWindows::Of(program.main);
    const HWND dialog = tool.complete() ? quorvel::e2e::OpenDialog(tool) : nullptr;
    if (dialog == nullptr) {
      std::printf("the button opened no dialog to sweep\n");
    } else {
      std::vector<HWND> targets;
      for (const HWND window : quorvel::testing::WindowsOfThread(GetWindowThreadProcessId(program.main, nullptr))) {
        if (std::find(program.windows.begin(), program.windows.end(), window) == program.windows.end()) {
          targets.push_back(window);
        }
      }
      dialog_windows = static_cast<int>(targets.size());
      PrintClasses("with the open-file dialog open, these windows too", targets);
      const int stops_before = sweep.stops;
      const auto stop_there = [](const Program&, std::vector<HWND>&) { return false; };
      if (!RunWorkers(sweep, program, targets, 0, true, stop_there)) return 1;
      if (sweep.stops == stops_before) {
        const std::string answered = quorvel::e2e::AnswerDialog(tool, dialog, nullptr, quorvel::e2e::Press::kButton);
        dialog_closes = answered.empty();
        if (!dialog_closes) std::printf("the dialog's Cancel then: %s\n", answered.c_str());
      }
    }
  }

  DeleteFileW(sweep.progress.c_str());
  // What a user does with the window still works.
  const quorvel::e2e::ToolWindows tool = quorvel::e2e::ToolWindows::Of(program.main);
  const char* text = "C:\\quorvel\\taken.exe";
  char read[64] = {};
  DWORD_PTR ignored = 0;
  (void)SendMessageTimeoutA(tool.edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &ignored);
  (void)SendMessageTimeoutA(tool.edit, WM_GETTEXT, sizeof read, reinterpret_cast<LPARAM>(read), SMTO_ABORTIFHUNG, 5000,
                            &ignored);
  const bool takes_text = tool.complete() && std::strcmp(read, text) == 0;
  if (!takes_text) std::printf("the text box then took no text\n");
  const std::string chooser = tool.complete() ? quorvel::e2e::ChooseInDialog(tool, nullptr) : "no controls";
  if (!chooser.empty()) std::printf("the button then opened no chooser: %s\n", chooser.c_str());
  PostMessageA(program.main, WM_CLOSE, 0, 0);
  DWORD exit_code = STILL_ACTIVE;
  if (WaitForSingleObject(program.info.hProcess, 10000) == WAIT_OBJECT_0) GetExitCodeProcess(program.info.hProcess, &exit_code);
  const bool closed = exit_code == 0;
  if (!closed) std::printf("a close then did not end the program with 0 (0x%lX)\n", exit_code);
  End(program);
  std::printf("messages 0x0000 to 0x%04X, posted and sent to every window of the program's thread with 9 pairs of "
              "parameters, then those only the system sends to the open-file dialog's %d windows: %d stopped the "
              "program, %d ended the sender, the dialog's Cancel %s, close %s\n",
              kLastMessage, dialog_windows, sweep.stops, sweep.sender_ends, dialog_closes ? "closes it" : "FAILED",
              closed ? "ends it with 0" : "FAILED");
  return sweep.stops == 0 && dialog_closes && closed && takes_text && chooser.empty() ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool system_only = argc >= 6 && std::wcscmp(argv[1], L"--system-only-worker") == 0;
  if (argc >= 6 && (system_only || std::wcscmp(argv[1], L"--worker") == 0)) {
    std::vector<HWND> targets;
    for (int n = 6; n < argc; ++n) {
      targets.push_back(reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::wcstoull(argv[n], nullptr, 10))));
    }
    return Work(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)),
                reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::wcstoull(argv[3], nullptr, 10))),
                static_cast<UINT>(std::wcstoul(argv[4], nullptr, 10)), system_only, argv[5], targets);
  }
  if (argc > 3) {
    std::fprintf(stderr, "usage: message_sweep [QUORVEL_EXE [FIRST_MESSAGE]]\n");
    return 2;
  }
  const wchar_t* chosen = _wgetenv(L"QUORVEL_TEST_EXE");
  const std::wstring exe = argc >= 2 ? argv[1] : chosen != nullptr && *chosen != L'\0' ? chosen : L"" QUORVEL_EXE;
  return Drive(WindowsPath(exe), argc == 3 ? static_cast<UINT>(std::wcstoul(argv[2], nullptr, 0)) : 0);
}
