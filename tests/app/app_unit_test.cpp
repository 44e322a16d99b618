// The start routine's pieces, run in the test process.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/application.h"
#include "common/system_library.h"
#include "tests/support/expected_texts.h"
#include "ui/main_window/window_description.h"
#include "tests/support/temp_dir.h"
#include "tests/window/window_test_support.h"

namespace quorvel::app {
namespace {

TEST(ExecutableFolder, CutsAtTheLastBackslash) {
  struct Case {
    const char* path;
    const char* folder;
  };
  const Case cases[] = {
      {"C:\\Program Files\\Quorvel\\quorvel.exe", "C:\\Program Files\\Quorvel"},
      // At a drive's root the backslash stays: "C:" alone is drive C's current folder.
      {"C:\\quorvel.exe", "C:\\"},
      {"q:\\quorvel.exe", "q:\\"},
      {"\\\\?\\C:\\quorvel.exe", "\\\\?\\C:\\"},
      {"\\\\server\\share\\quorvel.exe", "\\\\server\\share"},
      {"quorvel.exe", ""},
      {"", ""},
      {"C:\\dir\\", "C:\\dir"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExecutableFolder(c.path), c.folder) << c.path;
}

TEST(ExecutableFolder, ASecondByteIsNeverTakenForABackslash) {
  // 0x81 0x5C is one GBK character whose second byte is the backslash's value.
  EXPECT_EQ(ExecutableFolder("C:\\\xD6\xD0\\a\x81\x5C" "b.exe", 936), "C:\\\xD6\xD0");
  EXPECT_EQ(ExecutableFolder("a\x81\x5C" "b.exe", 936), "");
  EXPECT_EQ(ExecutableFolder("C:\\a\x81\x5C\\b.exe", 936), "C:\\a\x81\x5C");
}

// No byte of a UTF-8 character is an ASCII one, so under 65001, the program's own code page, the
// cut by characters finds the same backslash as a cut by bytes.
TEST(ExecutableFolder, UnderUtf8EveryNameIsCutWhole) {
  struct Case {
    std::u8string_view path;
    std::u8string_view folder;
  };
  const Case cases[] = {
      {u8"C:\\한국어 😀\\quorvel.exe", u8"C:\\한국어 😀"},
      {u8"C:\\中文\\Straße ø ő\\程序.exe", u8"C:\\中文\\Straße ø ő"},
      {u8"😀.exe", u8""},
  };
  for (const Case& c : cases) {
    const std::string path = testing::Utf8(c.path);
    EXPECT_EQ(ExecutableFolder(path, CP_UTF8), testing::Utf8(c.folder)) << path;
    EXPECT_EQ(ExecutableFolder(path), testing::Utf8(c.folder)) << "in the process code page: " << path;
  }
}

// A module path that filled GetModuleFileNameA's whole buffer was cut short; its cut would
// name another folder, so the current directory is left alone.
TEST(FolderToWorkIn, OnlyACompletePathGivesAFolder) {
  const std::string whole = "C:\\tools\\quorvel.exe";
  EXPECT_EQ(FolderToWorkIn(whole.c_str(), static_cast<DWORD>(whole.size())), std::optional<std::string>("C:\\tools"));
  EXPECT_EQ(FolderToWorkIn("", 0), std::nullopt);
  EXPECT_EQ(FolderToWorkIn("C:\\quorvel.exe", 14), std::optional<std::string>("C:\\"));
  const std::string cut = "C:\\" + std::string(200, 'd') + "\\" + std::string(MAX_PATH - 205, 'e');
  ASSERT_EQ(cut.size(), static_cast<std::size_t>(MAX_PATH - 1));
  EXPECT_EQ(FolderToWorkIn(cut.c_str(), MAX_PATH), std::nullopt);
  EXPECT_EQ(FolderToWorkIn(cut.c_str(), MAX_PATH - 1), std::optional<std::string>("C:\\" + std::string(200, 'd')));
}

// The buffer holds a path of MAX_PATH UTF-16 units in the process code page, UTF-8 here: 3 bytes
// a unit. A path of Chinese characters close to MAX_PATH units is not cut; one that fills the
// buffer is.
TEST(FolderToWorkIn, ALongChinesePathFitsTheModulePathBuffer) {
  ASSERT_EQ(GetACP(), static_cast<UINT>(CP_UTF8)) << "the test program carries the program's manifest";
  const DWORD size = ModulePathBufferSize();
  EXPECT_EQ(size, 3u * MAX_PATH);
  std::string folder = "C:";
  for (int i = 0; i < 8; ++i) {
    folder += "\\";
    for (int j = 0; j < 14; ++j) folder += testing::Utf8(u8"程序");
  }
  const std::string path = folder + testing::Utf8(u8"\\程序.exe");  // 241 UTF-16 units, 693 bytes
  ASSERT_LT(path.size(), static_cast<std::size_t>(size));
  ASSERT_GT(path.size(), static_cast<std::size_t>(2 * MAX_PATH));
  EXPECT_EQ(FolderToWorkIn(path.c_str(), static_cast<DWORD>(path.size()), size), std::optional<std::string>(folder));
  EXPECT_EQ(FolderToWorkIn(path.c_str(), size, size), std::nullopt);
}

// Both ways of loading a system library take it from the system folder, and neither finds a
// library that is not there.
TEST(SystemLibrary, ComesFromTheSystemFolderOnly) {
  wchar_t system[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  for (const auto load : {&LoadSystemLibrary, &LoadSystemLibraryByPath}) {
    const HMODULE module = load(L"oleacc.dll");
    ASSERT_NE(module, nullptr);
    wchar_t path[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(module, path, MAX_PATH), 0u);
    std::wstring folder(path);
    folder.resize(folder.find_last_of(L'\\'));
    EXPECT_EQ(lstrcmpiW(folder.c_str(), system), 0);
    EXPECT_EQ(load(L"quorvel-no-such-library.dll"), nullptr);
  }
}

std::vector<int> calls;
void HookA() { calls.push_back(1); }
void HookB() { calls.push_back(2); }

TEST(ExitProcessing, HooksRunOnceInOrderOfRegistrationThenAreForgotten) {
  calls.clear();
  ApplicationState state(GetModuleHandleA(nullptr));
  RegisterExitHook(state, &HookB);
  RegisterExitHook(state, &HookA);
  RegisterExitHook(state, &HookB);  // already there
  EXPECT_EQ(state.exit_hooks.size(), 2u);
  ExitProcessing(state);
  EXPECT_EQ(calls, (std::vector<int>{2, 1}));
  EXPECT_TRUE(state.ended);
  EXPECT_TRUE(state.exit_hooks.empty());
  ExitProcessing(state);
  EXPECT_EQ(calls.size(), 2u);
}

// Whether OLE is still initialised on this thread: a further initialisation then answers S_FALSE.
bool OleStillInitialised() {
  const HRESULT again = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (SUCCEEDED(again)) CoUninitialize();
  return again == S_FALSE;
}

TEST(ExitProcessing, OleIsUninitialisedOnlyWhenItWasStarted) {
  for (const bool started : {false, true}) {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    ApplicationState state(GetModuleHandleA(nullptr));
    state.ole_started = started;
    ExitProcessing(state);
    EXPECT_EQ(OleStillInitialised(), !started) << "started " << started;
    if (!started) OleUninitialize();
  }
}

TEST(WindowLayerSetUp, StartsOleAndWorksInTheExecutablesFolder) {
  testing::TempDir elsewhere;
  ASSERT_TRUE(SetCurrentDirectoryA(elsewhere.path().string().c_str()));
  ApplicationState state(GetModuleHandleA(nullptr));
  SetUpWindowLayer(state);
  EXPECT_TRUE(state.ole_started);
  EXPECT_TRUE(OleStillInitialised());
  EXPECT_EQ(state.ui_thread, GetCurrentThreadId());

  char exe[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  char current[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, current);
  EXPECT_EQ(lstrcmpiA(current, ExecutableFolder(exe).c_str()), 0) << current;
  ExitProcessing(state);
  EXPECT_FALSE(OleStillInitialised());
}

TEST(MessageLoop, ReturnsAtOnceWhenNoWindowIsAlive) {
  ApplicationState state(GetModuleHandleA(nullptr));
  PostQuitMessage(9);  // would be taken if the loop waited for messages
  EXPECT_EQ(RunMessageLoop(state), 0);
  EXPECT_TRUE(state.window_layer.LoopRunning());
  MSG left{};
  EXPECT_TRUE(PeekMessageA(&left, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// A failed GetMessageA loses one message, not the program; failing on and on, the loop waits
// between the calls while a window lives, and ends once none does.
TEST(MessageLoop, AFailingGetMessageEndsTheLoopOnlyOnceNoWindowIsLeft) {
  struct Case {
    unsigned failures_in_a_row;
    bool any_window_alive;
    AfterFailure expected;
  };
  for (const Case& c : {Case{1, true, AfterFailure::Retry}, Case{1, false, AfterFailure::Retry},
                        Case{2, true, AfterFailure::WaitThenRetry}, Case{1000, true, AfterFailure::WaitThenRetry},
                        Case{2, false, AfterFailure::End}, Case{1000, false, AfterFailure::End}}) {
    EXPECT_EQ(AfterGetMessageFailed(c.failures_in_a_row, c.any_window_alive), c.expected)
        << c.failures_in_a_row << " failures, a window alive: " << c.any_window_alive;
  }
}

TEST(MessageLoop, EndsWhenTheWindowIsClosedWithTheQuitCode) {
  testing::Watchdog watchdog(std::chrono::seconds(30));  // a lost quit message would hang here
  ApplicationState state(GetModuleHandleA(nullptr));
  ui::MainWindow* window = state.window_layer.Load(ui::BuiltInDescriptions(), ui::kMainWindowNumber);
  ASSERT_NE(window, nullptr);
  PostMessageA(window->Handle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(RunMessageLoop(state), 0);
  EXPECT_FALSE(state.window_layer.AnyWindowAlive());

  // The loop's result is the quit message's code.
  window = state.window_layer.Load(ui::BuiltInDescriptions(), ui::kMainWindowNumber);
  ASSERT_NE(window, nullptr);
  PostQuitMessage(5);
  EXPECT_EQ(RunMessageLoop(state), 5);
  ExitProcessing(state);
  MSG left{};
  (void)PeekMessageA(&left, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

}  // namespace
}  // namespace quorvel::app
