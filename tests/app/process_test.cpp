// The real quorvel.exe started from another process, as a user or a shortcut starts it, and
// checked from outside with Win32 calls.
#include <windows.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/code_page.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/window_description.h"
#include "tests/support/accessible.h"
#include "tests/support/expected_texts.h"
#include "tests/support/forged_messages.h"
#include "tests/e2e/tool_driver.h"
#include "tests/support/program_under_test.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thread_windows.h"
#include "tests/support/patience.h"
#include "tests/support/win32_process.h"
#include "tests/support/window_text.h"

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

// CMake hands over the build's paths; under Wine an absolute Unix path is the Z: drive.
const std::string kQuorvel = WindowsPathOf(ProgramUnderTest());
const std::string kFailingLoad = WindowsPathOf(QUORVEL_FAILING_LOAD_EXE);

// Starts a program as a shortcut would: `exe` quoted, then `arguments`, in `folder` (empty: this
// test's own). The ChildProcess ends it by force if a test leaves it running.
bool StartProgram(ChildProcess& program, const std::string& exe, const std::string& arguments,
                  const std::string& folder) {
  return program.Start("\"" + exe + "\"" + (arguments.empty() ? "" : " " + arguments),
                       folder.empty() ? nullptr : folder.c_str());
}

// Another process's current directory, read from its process parameters.
std::string RemoteCurrentDirectory(HANDLE process) {
  PROCESS_BASIC_INFORMATION basic{};
  ULONG length = 0;
  if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, &length) != 0) return "?";
  // Offsets of the process parameters in the PEB and of CurrentDirectory.DosPath in them.
  constexpr SIZE_T kParameters = sizeof(void*) == 8 ? 0x20 : 0x10;
  constexpr SIZE_T kCurrentDirectory = sizeof(void*) == 8 ? 0x38 : 0x24;
  void* parameters = nullptr;
  UNICODE_STRING dos_path{};
  SIZE_T read = 0;
  if (!ReadProcessMemory(process, static_cast<char*>(static_cast<void*>(basic.PebBaseAddress)) + kParameters,
                         &parameters, sizeof parameters, &read) ||
      !ReadProcessMemory(process, static_cast<char*>(parameters) + kCurrentDirectory, &dos_path, sizeof dos_path,
                         &read)) {
    return "?";
  }
  // What was read is another process's word: a length past its own maximum is no string.
  if (dos_path.Length > dos_path.MaximumLength || dos_path.Length % sizeof(wchar_t) != 0) return "?";
  std::wstring wide(dos_path.Length / sizeof(wchar_t), L'\0');
  if (!ReadProcessMemory(process, dos_path.Buffer, wide.data(), dos_path.Length, &read) || read != dos_path.Length) {
    return "?";
  }
  char ansi[MAX_PATH * 2] = {};
  // One byte short of the buffer, so that the text always ends with its NUL.
  WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), ansi, sizeof ansi - 1, nullptr, nullptr);
  std::string text = ansi;
  if (text.size() > 3 && text.back() == '\\') text.pop_back();
  return text;
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }

HWND ChildWithId(HWND parent, int id) { return GetDlgItem(parent, id); }

TEST(Program, StartedElsewhereItWorksInItsOwnFolderAndIgnoresItsCommandLine) {
  TempDir elsewhere;
  ChildProcess program;
  ASSERT_TRUE(StartProgram(program, kQuorvel, "\"C:\\windows\\notepad.exe\" /x", elsewhere.path().string()))
      << kQuorvel;
  const std::vector<HWND> windows = program.WaitForWindows(ui::kMainWindowClass);
  ASSERT_EQ(windows.size(), 1u);
  HWND main = windows.front();

  EXPECT_EQ(lstrcmpiA(RemoteCurrentDirectory(program.handle()).c_str(), FolderOf(kQuorvel).c_str()), 0)
      << RemoteCurrentDirectory(program.handle());
  // Nothing from the command line: the box is empty and nothing was probed.
  EXPECT_EQ(WmGetTextA(main), "Quorvel");
  EXPECT_EQ(WmGetTextA(ChildWithId(main, 120)), "");  // 编辑框1, created third
  const auto& label = std::get<ui::LabelSettings>(ui::MainWindowDescription().Find(ui::entry::透明标签1)->settings);
  EXPECT_EQ(WmGetTextA(ChildWithId(main, 130)), label.Caption);

  RECT outer{};
  GetWindowRect(main, &outer);
  EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - 377) / 2);
  EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - 197) / 2);

  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(program.WaitForExit(), 0u);
}

// A drive letter of Wine's, mapped for one test to a folder of its own: Wine takes drive letters
// from the links in the prefix's dosdevices folder, which a Linux program (ln) makes.
class MappedDrive {
 public:
  MappedDrive() {
    if (!UnderWine()) {
      why_not_ = "maps a drive letter the way Wine does: runs under Wine only";
      return;
    }
    // Read wide: Wine 8's GetEnvironmentVariableA cuts a value at its length in UTF-16 units, and
    // so loses the end of a prefix whose folder is named outside ASCII.
    std::wstring prefix(32767, L'\0');
    const DWORD length = GetEnvironmentVariableW(L"WINEPREFIX", prefix.data(), static_cast<DWORD>(prefix.size()));
    if (length == 0 || length >= prefix.size()) {
      why_not_ = "WINEPREFIX is not set";
      return;
    }
    prefix.resize(length);
    const DWORD taken = GetLogicalDrives();
    for (char letter = 'Q'; letter <= 'Y' && letter_ == 0; ++letter) {
      if ((taken & (1u << (letter - 'A'))) == 0) letter_ = letter;
    }
    if (letter_ == 0) {
      why_not_ = "no free drive letter from Q to Y";
      return;
    }
    const std::string target = UnixPathOf(folder_.path().wstring());
    if (target.empty()) {
      why_not_ = "no Unix name for " + folder_.path().string();
      return;
    }
    link_ = ui::TextInCodePage(prefix, CP_ACP) + "/dosdevices/" + static_cast<char>(letter_ - 'A' + 'a') + ":";
    const std::string trouble = RunLinux("/bin/ln", "-s \"" + target + "\" \"" + link_ + "\"");
    linked_ = trouble.empty();
    // The Linux program runs on its own: its Windows process handle tells nothing about it.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (linked_ && GetFileAttributesA(Root().c_str()) == INVALID_FILE_ATTRIBUTES &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(50ms);
    }
    if (!linked_) {
      why_not_ = "could not link " + link_ + " to " + target + ": " + trouble;
    } else if (GetFileAttributesA(Root().c_str()) == INVALID_FILE_ATTRIBUTES) {
      why_not_ = "Wine does not show " + target + " as " + Root();
    }
  }
  MappedDrive(const MappedDrive&) = delete;
  MappedDrive& operator=(const MappedDrive&) = delete;
  ~MappedDrive() {
    if (linked_) (void)RunLinux("/bin/rm", "-f \"" + link_ + "\"");  // nothing to do about a failure here
  }

  // Empty when the drive is mapped.
  const std::string& WhyNot() const { return why_not_; }
  // "Q:\"
  std::string Root() const { return std::string(1, letter_) + ":\\"; }

 private:
  // Starts a Linux program, which Wine starts like any other; why it could not, empty when it could.
  static std::string RunLinux(const std::string& program, const std::string& arguments) {
    const std::string command = WindowsPathOf(program) + " " + arguments;
    ChildProcess linux_program;
    if (!linux_program.Start(command)) {
      return "cannot start " + command + ", error " + std::to_string(GetLastError());
    }
    (void)linux_program.WaitForExit();  // the caller looks for what it did, not at how it ended
    return {};
  }

  TempDir folder_;
  char letter_ = 0;
  std::string link_;
  bool linked_ = false;
  std::string why_not_;
};

// A program at the root of a drive works in that root, not in the drive's current folder. Only
// a start from another folder of the same drive tells the two apart: from another drive, "Q:"
// alone happens to name the root as well.
TEST(Program, AtTheRootOfADriveItWorksInTheRoot) {
  MappedDrive drive;
  if (!drive.WhyNot().empty()) GTEST_SKIP() << drive.WhyNot();
  const std::string exe = drive.Root() + "quorvel.exe";
  ASSERT_TRUE(CopyFileA(kQuorvel.c_str(), exe.c_str(), FALSE)) << exe;
  const std::string same_drive = drive.Root() + "started here";
  ASSERT_TRUE(CreateDirectoryA(same_drive.c_str(), nullptr)) << same_drive;
  TempDir other_drive;

  for (const std::string& started_in : {same_drive, other_drive.path().string()}) {
    SCOPED_TRACE("started in " + started_in);
    ChildProcess program;
    ASSERT_TRUE(StartProgram(program, exe, "", started_in)) << exe;
    const std::vector<HWND> windows = program.WaitForWindows(ui::kMainWindowClass);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(lstrcmpiA(RemoteCurrentDirectory(program.handle()).c_str(), drive.Root().c_str()), 0)
        << RemoteCurrentDirectory(program.handle());
    PostMessageA(windows.front(), WM_CLOSE, 0, 0);
    EXPECT_EQ(program.WaitForExit(), 0u);
  }
}

TEST(Program, EscOnTheFocusedButtonEndsItWithExitCodeZero) {
  ChildProcess program;
  ASSERT_TRUE(StartProgram(program, kQuorvel, "", ""));
  const std::vector<HWND> windows = program.WaitForWindows(ui::kMainWindowClass);
  ASSERT_EQ(windows.size(), 1u);
  GUITHREADINFO gui{};
  gui.cbSize = sizeof gui;
  const DWORD thread = GetWindowThreadProcessId(windows.front(), nullptr);
  // The window is visible a moment before its activation has put the focus in place.
  HWND button = ChildWithId(windows.front(), 100);
  const auto end = std::chrono::steady_clock::now() + 5s;
  while ((!GetGUIThreadInfo(thread, &gui) || gui.hwndFocus != button) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(gui.hwndFocus, button) << "the focus starts on 按钮1";
  PostMessageA(gui.hwndFocus, WM_KEYDOWN, VK_ESCAPE, 1);
  EXPECT_EQ(program.WaitForExit(), 0u);
}

// Starts the program with no arguments and finds its one main window with its controls; a tool
// that is not complete when the program did not come up so.
e2e::ToolWindows StartTool(ChildProcess& program) {
  if (!StartProgram(program, kQuorvel, "", "")) {
    ADD_FAILURE() << "the program did not start";
    return {};
  }
  const std::vector<HWND> windows = program.WaitForWindows(ui::kMainWindowClass);
  if (windows.size() != 1u) {
    ADD_FAILURE() << windows.size() << " main windows, not one";
    return {};
  }
  return e2e::ToolWindows::Of(windows.front());
}

// Any program may send or post messages to the window. What only the system sends, posted or sent
// from here with pointers that point nowhere, and texts far longer than any the program writes,
// must neither end the program nor make it stop answering; and only a close ends it, with exit
// code 0.
TEST(Program, OutlivesForgedMessagesFromAnotherProcess) {
  ChildProcess program;
  const e2e::ToolWindows tool = StartTool(program);
  ASSERT_TRUE(tool.complete());
  const HWND window = tool.main;
  const HWND hint = ChildWithId(window, 150);
  const auto answers = [&](const std::string& what) {
    DWORD_PTR ignored = 0;
    EXPECT_NE(SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &ignored), 0) << what;
    EXPECT_EQ(program.WaitForExit(0ms), static_cast<DWORD>(STILL_ACTIVE)) << what;
    EXPECT_TRUE(IsWindow(tool.label) && IsWindow(hint) && IsWindow(tool.edit)) << what;
    RECT place{};
    EXPECT_TRUE(GetWindowRect(window, &place)) << what;
    EXPECT_EQ(place.right - place.left, 377) << what << ": the layout stays at its scale";
  };

  for (const ForgedMessage& f : kForgedSystemMessages) {
    if (f.only_in_process) continue;
    for (const HWND target : {window, tool.label, hint, tool.edit}) {
      ASSERT_TRUE(PostMessageA(target, f.message, f.wparam, f.lparam)) << f.what;
      answers(std::string(f.what) + ", posted");
      DWORD_PTR ignored = 0;
      (void)SendMessageTimeoutA(target, f.message, f.wparam, f.lparam, SMTO_ABORTIFHUNG, 10000, &ignored);
      answers(std::string(f.what) + ", sent");
    }
  }

  // Titles far longer than any the program writes.
  for (const std::size_t length : {std::size_t{300} * 1024, std::size_t{1024} * 1024, std::size_t{4} * 1024 * 1024}) {
    const std::string title(length, 'W');
    DWORD_PTR ignored = 0;
    (void)SendMessageTimeoutA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(title.c_str()), SMTO_ABORTIFHUNG,
                              30000, &ignored);
    answers("after a title of " + std::to_string(length) + " bytes");
  }

  // The window still answers for a file, and writes its answer.
  EXPECT_EQ(e2e::ChooseInDialog(tool, kQuorvel.c_str()), "");
  EXPECT_EQ(WindowTextW(tool.label), WideCaptionFor(sizeof(void*) == 8 ? L"64" : L"32"));

  ASSERT_TRUE(PostMessageA(window, WM_CLOSE, 0, 0));
  EXPECT_EQ(program.WaitForExit(), 0u);
}

// What a user does with the window still works: the window answers, the text box takes a text,
// the button opens the chooser (cancelled here).
void ExpectStillWorking(const ChildProcess& program, const e2e::ToolWindows& tool, const std::string& what) {
  DWORD_PTR ignored = 0;
  ASSERT_NE(SendMessageTimeoutA(tool.main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &ignored), 0) << what;
  ASSERT_EQ(program.WaitForExit(0ms), static_cast<DWORD>(STILL_ACTIVE)) << what;
  const char* text = "C:\\quorvel\\taken.exe";
  EXPECT_NE(SendMessageTimeoutA(tool.edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 10000,
                                &ignored),
            0)
      << what;
  char read[64] = {};
  (void)SendMessageTimeoutA(tool.edit, WM_GETTEXT, sizeof read, reinterpret_cast<LPARAM>(read), SMTO_ABORTIFHUNG,
                            10000, &ignored);
  EXPECT_STREQ(read, text) << what << ": the text box takes a text";
  EXPECT_EQ(e2e::ChooseInDialog(tool, nullptr), "") << what << ": the button opens the chooser";
}

// Another program finds every window of the program's thread (the main window, its controls,
// the hidden windows the system and OLE make) and sends each the messages only the system sends,
// then posts them. After each message the program still works, and a close then ends it with 0.
TEST(Program, SystemOnlyMessagesToEveryWindowOfItsThreadChangeNothing) {
  ChildProcess program;
  const e2e::ToolWindows tool = StartTool(program);
  ASSERT_TRUE(tool.complete());
  const std::vector<HWND> all = WindowsOfThread(GetWindowThreadProcessId(tool.main, nullptr));
  ASSERT_GE(all.size(), 7u) << "the window and its six controls at least";
  for (const ForgedMessage& f : kForgedSystemMessages) {
    if (f.only_in_process) continue;
    for (const bool posted : {false, true}) {
      for (const HWND target : all) {
        if (posted) {
          (void)PostMessageA(target, f.message, f.wparam, f.lparam);
        } else {
          DWORD_PTR ignored = 0;
          (void)SendMessageTimeoutA(target, f.message, f.wparam, f.lparam, SMTO_ABORTIFHUNG, 10000, &ignored);
        }
      }
      const std::string what = std::string(f.what) + (posted ? ", posted" : ", sent") + " to " +
                               std::to_string(all.size()) + " windows";
      for (const HWND ours : {tool.main, tool.edit, tool.button, tool.label}) EXPECT_TRUE(IsWindow(ours)) << what;
      ExpectStillWorking(program, tool, what);
    }
  }
  ASSERT_TRUE(PostMessageA(tool.main, WM_CLOSE, 0, 0));
  EXPECT_EQ(program.WaitForExit(), 0u);
}

// Whether the system took the write. The value read back may already be the program's own again
// (the text box and the button restore their extra bytes before the system's procedure reads
// them), which is the defence at work, not a refusal: the call's own report counts too. Wine
// leaves a stale error behind some writes that took, so a value read back as written counts too.
bool WrittenFromOutside(HWND target, int index, LONG_PTR value) {
  SetLastError(ERROR_SUCCESS);
  const LONG_PTR before = SetWindowLongPtrA(target, index, value);
  const bool reported = before != 0 || GetLastError() == ERROR_SUCCESS;
  return reported || GetWindowLongPtrA(target, index) == value;
}

// The text box's context menu, opened as another program can open it; null when none came. The
// box runs the menu's modal loop inside its own call.
HWND OpenBoxMenu(const e2e::ToolWindows& tool) {
  RECT box{};
  if (GetWindowRect(tool.edit, &box) == FALSE) return nullptr;
  (void)PostMessageA(tool.edit, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(tool.edit),
                     MAKELPARAM(box.left + 4, box.top + 4));
  return WaitForVisibleWindow(tool.process(), "#32768", [](HWND) { return true; }, 10s);
}

// Any program may write any window's user data and extra bytes (where the system's controls keep
// the pointer to their state). Written on every window of the program's thread, the open-file
// dialog's among them, and while the text box runs its context menu, neither is ever called
// through: each window still answers, the dialog's Cancel still closes it, the menu still closes,
// the program still works, and a close then ends it with 0.
TEST(Program, UserDataWrittenOnEveryWindowOfItsThreadIsNeverCalledThrough) {
  static constexpr LONG_PTR kWritten = 0x41414141;
  static constexpr LONG_PTR kWrittenWide =
      static_cast<LONG_PTR>(sizeof(LONG_PTR) == 8 ? 0x4242424242424242 : 0x42424242);
  struct Written {
    const char* what;
    // Writes the window's storage; the number of fields written.
    std::size_t (*write)(HWND target);
    // What is open while the storage is written: the open-file dialog (whose windows are written
    // too) or the text box's context menu.
    enum class Open { kNothing, kDialog, kBoxMenu } open;
  };
  const auto write_extra_bytes = [](HWND target) -> std::size_t {
    const auto count = static_cast<int>(GetClassLongPtrA(target, GCL_CBWNDEXTRA));
    std::size_t written = 0;
    for (int offset = 0; offset + static_cast<int>(sizeof(LONG_PTR)) <= count;
         offset += static_cast<int>(sizeof(LONG_PTR))) {
      EXPECT_TRUE(WrittenFromOutside(target, offset, kWrittenWide)) << "the system refused the write";
      ++written;
    }
    return written;
  };
  const Written kWrites[] = {
      {"user data",
       [](HWND target) -> std::size_t {
         EXPECT_TRUE(WrittenFromOutside(target, GWLP_USERDATA, kWritten)) << "the system refused the write";
         return 1;
       },
       Written::Open::kNothing},
      {"extra bytes", write_extra_bytes, Written::Open::kNothing},
      {"extra bytes, with the open-file dialog open", write_extra_bytes, Written::Open::kDialog},
      {"extra bytes, with the text box's context menu open", write_extra_bytes, Written::Open::kBoxMenu},
  };
  for (const Written& w : kWrites) {
    ChildProcess program;
    const e2e::ToolWindows tool = StartTool(program);
    ASSERT_TRUE(tool.complete()) << w.what;
    const HWND dialog = w.open == Written::Open::kDialog ? e2e::OpenDialog(tool) : nullptr;
    ASSERT_EQ(dialog != nullptr, w.open == Written::Open::kDialog) << w.what << ": the button opened no dialog";
    const HWND menu = w.open == Written::Open::kBoxMenu ? OpenBoxMenu(tool) : nullptr;
    ASSERT_EQ(menu != nullptr, w.open == Written::Open::kBoxMenu) << w.what << ": the box opened no menu";
    const std::vector<HWND> all = WindowsOfThread(GetWindowThreadProcessId(tool.main, nullptr));
    ASSERT_GE(all.size(), 7u) << "the window and its six controls at least";
    std::size_t written = 0;
    for (const HWND target : all) written += w.write(target);
    // The text box and the button have extra bytes at least.
    ASSERT_GE(written, 2u) << w.what;
    // Each window's procedure reads its state for these. Sent ones alone would not do: Wine
    // passes over a fault in a procedure that handles a message from another thread, but not in
    // one that handles a posted message.
    for (const HWND target : all) {
      RECT client{};
      (void)GetClientRect(target, &client);
      (void)PostMessageA(target, WM_GETTEXTLENGTH, 0, 0);
      (void)PostMessageA(target, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
      (void)PostMessageA(target, WM_PAINT, 0, 0);
      (void)RedrawWindow(target, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
    for (const HWND target : all) {
      DWORD_PTR ignored = 0;
      EXPECT_NE(SendMessageTimeoutA(target, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &ignored), 0) << w.what;
      (void)SendMessageTimeoutA(target, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 10000, &ignored);
    }
    if (dialog != nullptr) {
      EXPECT_EQ(e2e::AnswerDialog(tool, dialog, nullptr, e2e::Press::kButton), "") << w.what << ": Cancel";
    }
    if (menu != nullptr) {
      ASSERT_TRUE(PostMessageA(menu, WM_KEYDOWN, VK_ESCAPE, 0)) << w.what;
      EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(menu); }, 10s)) << w.what << ": Escape left the menu open";
    }
    ExpectStillWorking(program, tool, std::string(w.what) + " written on " + std::to_string(all.size()) + " windows");
    ASSERT_TRUE(PostMessageA(tool.main, WM_CLOSE, 0, 0)) << w.what;
    EXPECT_EQ(program.WaitForExit(), 0u) << w.what;
  }
}

// The end of the session, and a quit message, while the open-file dialog runs its modal loop:
// the program ends as a close ends it, with exit code 0.
TEST(Program, EndsWithZeroWhenToldToWhileTheChooserIsOpen) {
  struct Ending {
    const char* what;
    UINT message;
    WPARAM wparam;
    bool posted;
  };
  for (const Ending& e : {Ending{"WM_ENDSESSION", WM_ENDSESSION, TRUE, false}, Ending{"WM_QUIT", WM_QUIT, 5, true}}) {
    ChildProcess program;
    const e2e::ToolWindows tool = StartTool(program);
    ASSERT_TRUE(tool.complete()) << e.what;
    ASSERT_TRUE(PostMessageA(tool.button, BM_CLICK, 0, 0)) << e.what;
    ASSERT_NE(e2e::WaitForOpenDialog(tool), nullptr) << e.what << ": the button opened no dialog";
    if (e.posted) {
      ASSERT_TRUE(PostMessageA(tool.main, e.message, e.wparam, 0)) << e.what;
    } else {
      DWORD_PTR ignored = 0;
      (void)SendMessageTimeoutA(tool.main, e.message, e.wparam, 0, SMTO_ABORTIFHUNG, 10000, &ignored);
    }
    EXPECT_EQ(program.WaitForExit(), 0u) << e.what;
  }
}

// A message whose meaning is to end the program ends it as a close does, with exit code 0,
// whatever code another program put in it.
TEST(Program, EndsAsAfterACloseWhenAnotherProgramTellsItTo) {
  struct Ending {
    const char* what;
    UINT message;
    WPARAM wparam;
    bool posted;
  };
  for (const Ending& e : {Ending{"WM_CLOSE", WM_CLOSE, 0, true}, Ending{"WM_QUIT with code -1", WM_QUIT, 0xFFFFFFFF, true},
                          Ending{"WM_QUIT with code 5", WM_QUIT, 5, true},
                          Ending{"WM_ENDSESSION", WM_ENDSESSION, TRUE, false}}) {
    ChildProcess program;
    ASSERT_TRUE(StartProgram(program, kQuorvel, "", ""));
    const std::vector<HWND> windows = program.WaitForWindows(ui::kMainWindowClass);
    ASSERT_EQ(windows.size(), 1u) << e.what;
    if (e.posted) {
      ASSERT_TRUE(PostMessageA(windows.front(), e.message, e.wparam, 0)) << e.what;
    } else {
      DWORD_PTR ignored = 0;
      (void)SendMessageTimeoutA(windows.front(), e.message, e.wparam, 0, SMTO_ABORTIFHUNG, 10000, &ignored);
    }
    EXPECT_EQ(program.WaitForExit(), 0u) << e.what;
  }
}

// A screen reader runs in a process of its own: the labels are static text named by their
// captions, and the text box is named by the hint beside it.
TEST(Program, AScreenReaderInAnotherProcessReadsRolesAndNames) {
  ChildProcess program;
  ASSERT_TRUE(StartProgram(program, kQuorvel, "", ""));
  const std::vector<HWND> windows = program.WaitForWindows(ui::kMainWindowClass);
  ASSERT_EQ(windows.size(), 1u);
  const auto caption_of = [](std::uint32_t number) {
    const char* utf8 = std::get<ui::LabelSettings>(ui::MainWindowDescription().Find(number)->settings).Caption;
    std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), static_cast<int>(wide.size()));
    wide.pop_back();
    return wide;
  };
  struct Case {
    int child_id;
    LONG role;
    std::wstring name;
  };
  // The object comes marshalled from the other process: COM must run on this thread.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  for (const Case& c : {Case{150, ROLE_SYSTEM_STATICTEXT, caption_of(ui::entry::透明标签2)},
                        Case{130, ROLE_SYSTEM_STATICTEXT, caption_of(ui::entry::透明标签1)},
                        Case{120, ROLE_SYSTEM_TEXT, caption_of(ui::entry::透明标签2)}}) {
    const AccessibleReading read = ReadAccessible(ChildWithId(windows.front(), c.child_id));
    ASSERT_TRUE(read.ok) << c.child_id << ": " << read.why;
    EXPECT_EQ(read.role, c.role) << c.child_id;
    EXPECT_EQ(read.name, c.name) << c.child_id;
  }
  CoUninitialize();
  PostMessageA(windows.front(), WM_CLOSE, 0, 0);
  EXPECT_EQ(program.WaitForExit(), 0u);
}

// Wine's search order for one library in the programs of one name, for one scope: "native,builtin"
// is Windows' order, the program's own folder first. Wine reads it when a program starts.
class WindowsOrderFor {
 public:
  WindowsOrderFor(const char* program, const char* library)
      : key_(std::string("Software\\Wine\\AppDefaults\\") + program) {
    const std::string overrides = key_ + "\\DllOverrides";
    static const char kOrder[] = "native,builtin";
    set_ = RegSetKeyValueA(HKEY_CURRENT_USER, overrides.c_str(), library, REG_SZ, kOrder, sizeof kOrder) ==
           ERROR_SUCCESS;
  }
  WindowsOrderFor(const WindowsOrderFor&) = delete;
  WindowsOrderFor& operator=(const WindowsOrderFor&) = delete;
  ~WindowsOrderFor() { (void)RegDeleteTreeA(HKEY_CURRENT_USER, key_.c_str()); }
  bool set() const { return set_; }

 private:
  std::string key_;
  bool set_ = false;
};

// Windows looks for a library that is not one of its KnownDLLs in the program's own folder
// first; Wine does so for a library whose order is set to "native,builtin". A library planted
// beside quorvel.exe and quorvel-probe.exe under the name of the one the window loads itself
// (the accessibility library; the other, oleaut32, is a KnownDLL) is never loaded: not at the
// start, not for a screen reader, not by the open-file dialog. And each of those still works.
TEST(Program, NeverLoadsALibraryPlantedBesideIt) {
  TempDir folder;
  const std::string here = folder.path().string();
  const std::string exe = here + "\\quorvel.exe";
  const std::string probe = here + "\\quorvel-probe.exe";
  const std::string planted = here + "\\oleacc.dll";
  ASSERT_TRUE(CopyFileA(kQuorvel.c_str(), exe.c_str(), FALSE)) << exe;
  ASSERT_TRUE(CopyFileA(WindowsPathOf(QUORVEL_PROBE_EXE).c_str(), probe.c_str(), FALSE)) << probe;
  ASSERT_TRUE(CopyFileA(WindowsPathOf(QUORVEL_PLANTED_LIBRARY).c_str(), planted.c_str(), FALSE)) << planted;
  const std::string mark = planted + ".loaded";
  if (!UnderWine()) GTEST_SKIP() << "sets Wine's search order: runs under Wine only";
  const WindowsOrderFor window_order("quorvel.exe", "oleacc");
  const WindowsOrderFor tool_order("quorvel-probe.exe", "oleacc");
  ASSERT_TRUE(window_order.set() && tool_order.set());

  ChildProcess program;
  ASSERT_TRUE(StartProgram(program, exe, "", here));
  const std::vector<HWND> windows = program.WaitForWindows(ui::kMainWindowClass);
  ASSERT_EQ(windows.size(), 1u);
  // A screen reader asks for the answer's label: the system's accessibility library serves it.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  const AccessibleReading read = ReadAccessible(ChildWithId(windows.front(), 130));
  CoUninitialize();
  EXPECT_TRUE(read.ok) << read.why;
  EXPECT_EQ(read.role, ROLE_SYSTEM_STATICTEXT);
  // The button's dialog opens and is cancelled.
  const e2e::ToolWindows tool = e2e::ToolWindows::Of(windows.front());
  ASSERT_TRUE(tool.complete());
  EXPECT_EQ(e2e::ChooseInDialog(tool, nullptr), "");
  PostMessageA(windows.front(), WM_CLOSE, 0, 0);
  EXPECT_EQ(program.WaitForExit(), 0u);

  ChildProcess tool_process;
  const std::string bits = sizeof(void*) == 8 ? "64" : "32";
  ASSERT_TRUE(StartProgram(tool_process, probe, "--require " + bits + " quorvel.exe", here));
  EXPECT_EQ(tool_process.WaitForExit(), 0u);

  EXPECT_EQ(GetFileAttributesA(mark.c_str()), INVALID_FILE_ATTRIBUTES) << "the planted library was loaded";
}

TEST(Program, AFailedLoadShowsOneErrorBoxAndEndsWithMinusOne) {
  ChildProcess program;
  ASSERT_TRUE(StartProgram(program, kFailingLoad, "", "")) << kFailingLoad;
  const std::vector<HWND> boxes = program.WaitForWindows("#32770");
  ASSERT_EQ(boxes.size(), 1u) << "one error box";
  // Without waiting: the windows shown now.
  EXPECT_TRUE(program.WaitForWindows(ui::kMainWindowClass, 0ms).empty()) << "no window is shown";
  EXPECT_EQ(program.WaitForExit(300ms), static_cast<DWORD>(STILL_ACTIVE)) << "the box waits for the user";
  PostMessageA(boxes.front(), WM_COMMAND, IDOK, 0);
  EXPECT_EQ(program.WaitForExit(), 0xFFFFFFFFu);
}

// The names, sizes and times of the files in a folder and below it.
std::map<std::string, std::string> Listing(const std::filesystem::path& folder) {
  std::map<std::string, std::string> listing;
  std::error_code error;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder, error)) {
    std::ostringstream facts;
    if (item.is_regular_file(error)) {
      facts << item.file_size(error) << " " << item.last_write_time(error).time_since_epoch().count();
    }
    listing[item.path().string()] = facts.str();
  }
  return listing;
}


// Every key below a registry root with the time it was last written.
void SnapshotKeys(HKEY key, const std::string& path, std::map<std::string, unsigned long long>& out) {
  FILETIME written{};
  RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   &written);
  out[path] = (static_cast<unsigned long long>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
  char name[512];
  for (DWORD i = 0;; ++i) {
    DWORD length = sizeof name;
    if (RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY sub = nullptr;
    if (RegOpenKeyExA(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
    SnapshotKeys(sub, path + "\\" + name, out);
    RegCloseKey(sub);
  }
}

std::map<std::string, unsigned long long> RegistrySnapshot() {
  std::map<std::string, unsigned long long> keys;
  SnapshotKeys(HKEY_CURRENT_USER, "HKCU", keys);
  SnapshotKeys(HKEY_LOCAL_MACHINE, "HKLM", keys);
  return keys;
}

// Wine's display driver records the display devices afresh whenever a program with windows
// starts, whatever the program does; these keys are the system's, not the program's. So are
// those of its font layer below.
bool DisplayDeviceKey(const std::string& key) {
  static const char* const kPrefixes[] = {
      "HKLM\\Hardware\\DEVICEMAP\\VIDEO",
      "HKLM\\System\\CurrentControlSet\\Control\\Class\\",
      "HKLM\\System\\CurrentControlSet\\Control\\Video\\",
      "HKLM\\System\\CurrentControlSet\\Enum\\DISPLAY\\",
      "HKLM\\System\\CurrentControlSet\\Enum\\PCI\\",
      "HKLM\\System\\CurrentControlSet\\Hardware Profiles\\Current\\System\\CurrentControlSet\\Control\\Video\\",
      // Wine's font layer notes the code page of a process that draws text, and its fonts' links
      // for that code page, whenever it differs from the one noted last: the program's (UTF-8)
      // is not the test driver's.
      "HKCU\\Software\\Wine\\Fonts",
      "HKLM\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts",
      "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink",
      "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes",
      "HKLM\\System\\CurrentControlSet\\Control\\FontAssoc",
  };
  return std::any_of(std::begin(kPrefixes), std::end(kPrefixes),
                     [&key](const char* prefix) { return key.rfind(prefix, 0) == 0; });
}

std::vector<std::string> ChangedKeys(const std::map<std::string, unsigned long long>& before,
                                     const std::map<std::string, unsigned long long>& after) {
  std::vector<std::string> changed;
  for (const auto& [key, written] : after) {
    const auto old = before.find(key);
    if ((old == before.end() || old->second != written) && !DisplayDeviceKey(key)) changed.push_back(key);
  }
  for (const auto& [key, written] : before) {
    if (after.count(key) == 0 && !DisplayDeviceKey(key)) changed.push_back(key + " (gone)");
  }
  return changed;
}

TEST(Program, WritesNothingToTheRegistryOrToFiles) {
  TempDir started_in;
  const std::filesystem::path exe_folder = FolderOf(kQuorvel);
  const auto exe_before = Listing(exe_folder);
  const auto cwd_before = Listing(started_in.path());
  const auto registry_before = RegistrySnapshot();
  ASSERT_GT(registry_before.size(), 100u);

  {
    ChildProcess program;
    ASSERT_TRUE(StartProgram(program, kQuorvel, "", started_in.path().string()));
    const std::vector<HWND> windows = program.WaitForWindows(ui::kMainWindowClass);
    ASSERT_EQ(windows.size(), 1u);
    std::this_thread::sleep_for(300ms);
    PostMessageA(windows.front(), WM_CLOSE, 0, 0);
    ASSERT_EQ(program.WaitForExit(), 0u);
  }

  const std::vector<std::string> changed = ChangedKeys(registry_before, RegistrySnapshot());
  EXPECT_TRUE(changed.empty()) << changed.size() << " keys written, the first " << changed.front() << ", the last "
                               << changed.back();
  EXPECT_EQ(Listing(exe_folder), exe_before);
  EXPECT_EQ(Listing(started_in.path()), cwd_before);
}

TEST(ProgramFile, VersionResourceNamesTheProductAndVersion) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(kQuorvel.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> data(size);
  ASSERT_TRUE(GetFileVersionInfoA(kQuorvel.c_str(), 0, size, data.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  // The project's version, the one place it is written (CMake's project()).
  constexpr DWORD kMs = (QUORVEL_VERSION_MAJOR << 16) | QUORVEL_VERSION_MINOR;
  constexpr DWORD kLs = (QUORVEL_VERSION_PATCH << 16) | QUORVEL_VERSION_TWEAK;
  EXPECT_EQ(fixed->dwFileVersionMS, kMs);
  EXPECT_EQ(fixed->dwFileVersionLS, kLs);
  EXPECT_EQ(fixed->dwProductVersionMS, kMs);
  EXPECT_EQ(fixed->dwProductVersionLS, kLs);

  struct Translation {
    WORD language;
    WORD code_page;
  }* translation = nullptr;
  ASSERT_TRUE(VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
  ASSERT_GE(length, sizeof(Translation));
  char block[64];
  for (const char* name : {"FileDescription", "ProductName"}) {
    std::snprintf(block, sizeof block, "\\StringFileInfo\\%04x%04x\\%s", translation->language, translation->code_page,
                  name);
    char* value = nullptr;
    ASSERT_TRUE(VerQueryValueA(data.data(), block, reinterpret_cast<void**>(&value), &length)) << block;
    EXPECT_STREQ(value, "Quorvel") << name;
  }
  for (const char* name : {"FileVersion", "ProductVersion"}) {
    std::snprintf(block, sizeof block, "\\StringFileInfo\\%04x%04x\\%s", translation->language, translation->code_page,
                  name);
    char* value = nullptr;
    ASSERT_TRUE(VerQueryValueA(data.data(), block, reinterpret_cast<void**>(&value), &length)) << block;
    EXPECT_STREQ(value, QUORVEL_VERSION_TEXT) << name;
  }
}

// The icon's one image is stored PNG-compressed; the system must read it back as the drawing
// (res/make_icon.py), at its own size, without scaling.
TEST(ProgramFile, IconReadsBackAsTheDrawing) {
  HMODULE file = LoadLibraryExA(kQuorvel.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(file, nullptr);
  HICON icon = static_cast<HICON>(LoadImageA(file, "DEFAULT_ICON", IMAGE_ICON, 128, 128, LR_DEFAULTCOLOR));
  FreeLibrary(file);
  ASSERT_NE(icon, nullptr) << "DEFAULT_ICON did not load";
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = 128;
  format.bmiHeader.biHeight = -128;  // top row first
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint32_t> pixels(128 * 128);
  HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, info.hbmColor, 0, 128, pixels.data(), &format, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(icon);
  ASSERT_EQ(rows, 128);

  struct Point {
    int x, y;
    std::uint32_t argb;
    const char* what;
  };
  const Point points[] = {
      {10, 64, 0xFF286EB8, "the tile"},
      {64, 120, 0xFF307FAB, "the tile's lower edge"},
      {34, 100, 0xFFFFFFFF, "the sheet"},
      {40, 44, 0xFFD22828, "a red bit"},
      {48, 44, 0xFF1E963C, "a green bit"},
      {74, 70, 0xFFEBF5FF, "the lens"},
  };
  for (const Point& p : points) {
    EXPECT_EQ(pixels[static_cast<std::size_t>(p.y * 128 + p.x)], p.argb)
        << std::hex << p.what << " at " << std::dec << p.x << "," << p.y;
  }
  // Outside the tile's rounded corner the icon is see-through.
  EXPECT_EQ(pixels[1 * 128 + 1] >> 24, 0u);
}

TEST(ProgramFile, ManifestDeclaresWhatTheProgramNeedsAndNothingElse) {
  HMODULE file = LoadLibraryExA(kQuorvel.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(file, nullptr);
  HRSRC found = FindResourceA(file, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
  ASSERT_NE(found, nullptr);
  const auto* bytes = static_cast<const char*>(LockResource(LoadResource(file, found)));
  const std::string manifest(bytes, SizeofResource(file, found));
  FreeLibrary(file);
  const auto count = [&manifest](const char* what) {
    std::size_t n = 0;
    for (auto at = manifest.find(what); at != std::string::npos; at = manifest.find(what, at + 1)) ++n;
    return n;
  };
  struct Declared {
    const char* text;
    std::size_t times;
  };
  for (const Declared d : {
           Declared{"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"", 1},
           Declared{"<dependentAssembly>", 1},
           Declared{"<assemblyIdentity", 1},  // only the dependency is named
           // Windows 7, 8, 8.1 and 10 / 11.
           Declared{"<supportedOS Id=", 4},
           Declared{"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", 1},
           Declared{"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", 1},
           Declared{"{1f676c76-80e1-4239-95bb-83d0f6d0da78}", 1},
           Declared{"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", 1},
           Declared{">true/pm</dpiAware>", 1},
           Declared{">PerMonitorV2, PerMonitor</dpiAwareness>", 1},
           // UTF-8 as the process's ANSI code page.
           Declared{"<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage>", 1},
           Declared{"<application xmlns=\"urn:schemas-microsoft-com:asm.v3\">", 1},
           Declared{"<windowsSettings>", 1},
           Declared{"trustInfo", 0},
           Declared{"file ", 0},
       }) {
    EXPECT_EQ(count(d.text), d.times) << d.text << "\n" << manifest;
  }
}

// The common controls the running program loaded: version 6, as the manifest asks.
TEST(Program, LoadsCommonControlsSix) {
  ChildProcess program;
  ASSERT_TRUE(StartProgram(program, kQuorvel, "", ""));
  ASSERT_EQ(program.WaitForWindows(ui::kMainWindowClass).size(), 1u);
  std::string comctl32;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, program.id());
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
  MODULEENTRY32 module{};
  module.dwSize = sizeof module;
  for (BOOL more = Module32First(snapshot, &module); more; more = Module32Next(snapshot, &module)) {
    if (lstrcmpiA(module.szModule, "comctl32.dll") == 0) comctl32 = module.szExePath;
  }
  CloseHandle(snapshot);
  ASSERT_FALSE(comctl32.empty()) << "comctl32 is not loaded";
  // Version 6 is the side-by-side assembly, never the system folder's comctl32 (version 5).
  std::string lower = comctl32;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  EXPECT_NE(lower.find("\\winsxs\\"), std::string::npos) << comctl32;
  EXPECT_NE(lower.find("microsoft.windows.common-controls_6595b64144ccf1df_6.0."), std::string::npos) << comctl32;
  PostMessageA(program.WaitForWindows(ui::kMainWindowClass).front(), WM_CLOSE, 0, 0);
  EXPECT_EQ(program.WaitForExit(), 0u);
}

}  // namespace
}  // namespace quorvel::testing
