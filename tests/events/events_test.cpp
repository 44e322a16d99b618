// The program's handlers on the real main window, in the test process: what a click and a drop
// show, how often they probe, the drop target's binding, and what 1,000 answers leave behind.
#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/application.h"
#include "tests/support/accessible.h"
#include "ui/events/events.h"
#include "tests/support/expected_texts.h"
#include "tests/support/pe_fixtures.h"
#include "tests/support/process_resources.h"
#include "tests/support/script_names.h"
#include "tests/support/temp_dir.h"
#include "tests/drop_target/test_data_object.h"
#include "ui/events/texts.h"
#include "tests/window/window_test_support.h"

namespace quorvel {
namespace {

using ui::MainWindow;
namespace entry = ui::entry;

// Every probe the handlers make goes through here, and then to the real probe: one call is one
// open of the file.
std::vector<std::string> probed;
std::function<void()> after_each_probe;
std::int32_t CountingProbe(const char* path) {
  probed.emplace_back(path != nullptr ? path : "");
  const std::int32_t answer = GetProgramBitness(path);
  if (after_each_probe) after_each_probe();
  return answer;
}

// The test program carries the program's manifest, so it runs in code page 65001 as the program
// does: the texts it reads back with the ANSI calls are UTF-8.
std::string TitleFor(const char* digits) { return testing::Utf8TitleFor(digits); }
std::string CaptionFor(const char* digits) { return testing::Utf8CaptionFor(digits); }

TEST(CodePage, TheManifestMakesItUtf8) { EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8)); }

class ProgramWindow : public testing::MainWindowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    probed.clear();
    after_each_probe = nullptr;
    LoadWindow(ui::events::ProgramDescription<&CountingProbe>());
  }
  void TearDown() override {
    after_each_probe = nullptr;
    MainWindowTest::TearDown();
    OleUninitialize();
  }

  // The dialog answers at once: with a confirmed path, or cancelled when the path is null.
  void AnswerDialogWith(const char* path) {
    window_->ComponentOf<ui::FileChooser>(entry::通用对话框1)->SetDialogFunction([path](OPENFILENAMEA& record) -> BOOL {
      if (path == nullptr) return FALSE;
      lstrcpynA(record.lpstrFile, path, static_cast<int>(record.nMaxFile));
      return TRUE;
    });
  }
  void Click() { SendMessageA(Control(entry::按钮1), BM_CLICK, 0, 0); }
  void Drop(const char* text) { window_->RaiseText(entry::拖放对象, ui::DropTarget::FilesReceived, text); }

  std::string Title() const { return testing::WindowTextA(Main()); }
  std::string Caption() const { return testing::WindowTextA(Control(entry::透明标签1)); }
  std::string Content() const { return window_->ReadContent(); }

  testing::TempDir dir_;
};

struct Shown {
  std::string name;
  testing::Bytes bytes;
  std::string digits;
};

class Answers : public ProgramWindow, public ::testing::WithParamInterface<Shown> {};

// A click with a confirmed file and a drop of the same file show the same texts, and each
// opens the file exactly twice: once for the title, once for the caption.
TEST_P(Answers, ClickAndDropEachProbeTwiceAndShowTheAnswer) {
  const std::string path = dir_.Write(GetParam().name, GetParam().bytes);

  AnswerDialogWith(path.c_str());
  Click();
  EXPECT_EQ(Content(), path);
  EXPECT_EQ(Title(), TitleFor(GetParam().digits.c_str()));
  EXPECT_EQ(Caption(), CaptionFor(GetParam().digits.c_str()));
  EXPECT_EQ(probed, (std::vector<std::string>{path, path}));

  probed.clear();
  window_->WriteContent("");
  window_->SetTitle("Quorvel");
  Drop(path.c_str());
  EXPECT_EQ(Content(), path);
  EXPECT_EQ(Title(), TitleFor(GetParam().digits.c_str()));
  EXPECT_EQ(Caption(), CaptionFor(GetParam().digits.c_str()));
  EXPECT_EQ(probed, (std::vector<std::string>{path, path}));
}

std::vector<Shown> FilesShown() {
  std::vector<Shown> files = {{"a64.exe", testing::Pe32Plus(), "64"}, {"a32.dll", testing::Pe32(), "32"}};
  // Names in every script reach the probe whole, those outside GBK too.
  for (const testing::ScriptName& script : testing::kNamesInEveryScript) {
    files.push_back({testing::Utf8(script.name), testing::PeOf(script.bitness), std::to_string(script.bitness)});
  }
  files.push_back({"notes.txt", testing::BytesOf(std::string(100, 'n')), "0"});
  return files;
}

INSTANTIATE_TEST_SUITE_P(Files, Answers, ::testing::ValuesIn(FilesShown()),
                         [](const ::testing::TestParamInfo<Shown>& param) { return "case" + std::to_string(param.index); });

// A screen reader hears each answer: the answer label announces its new name, after the dialog
// and after a drop alike.
TEST_F(ProgramWindow, EveryAnswerIsAnnouncedAsTheLabelsNameChange) {
  testing::NameChanges changes;
  ASSERT_TRUE(changes.Listening());
  AnswerDialogWith("C:\\windows\\notepad.exe");
  Click();
  testing::Pump(layer_, std::chrono::milliseconds(100));
  EXPECT_EQ(changes.For(Control(entry::透明标签1)), 1) << "after the dialog";
  Drop("C:\\windows\\notepad.exe");
  testing::Pump(layer_, std::chrono::milliseconds(100));
  EXPECT_EQ(changes.For(Control(entry::透明标签1)), 2) << "after a drop";
  EXPECT_EQ(changes.For(Control(entry::透明标签2)), 0) << "the hint stays as it is";
}

TEST_F(ProgramWindow, ACancelledFirstClickEmptiesTheBoxAndShowsZero) {
  window_->WriteContent("typed by hand");
  AnswerDialogWith(nullptr);
  Click();
  EXPECT_EQ(Content(), "");
  EXPECT_EQ(Title(), TitleFor("0"));
  EXPECT_EQ(Caption(), CaptionFor("0"));
  EXPECT_EQ(probed, (std::vector<std::string>{"", ""}));
}

// Several dropped paths arrive as one text, each followed by CR LF; no file has that name.
TEST_F(ProgramWindow, SeveralDroppedPathsShowZero) {
  const std::string a = dir_.Write("a.exe", testing::Pe32Plus());
  const std::string b = dir_.Write("b.exe", testing::Pe32());
  const std::string text = a + "\r\n" + b + "\r\n";
  Drop(text.c_str());
  EXPECT_EQ(Content(), text);
  EXPECT_EQ(Title(), TitleFor("0"));
  EXPECT_EQ(probed.size(), 2u);
}

TEST_F(ProgramWindow, AFolderDroppedShowsZero) {
  const std::string folder = dir_.path().string();
  Drop(folder.c_str());
  EXPECT_EQ(Title(), TitleFor("0"));
  EXPECT_EQ(Caption(), CaptionFor("0"));
}

// The two texts come from two probes: a file that changes in between shows it.
TEST_F(ProgramWindow, TitleAndCaptionComeFromSeparateProbes) {
  const std::string path = dir_.Write("changing.exe", testing::Pe32());
  // The file is rewritten right after the first probe, before the second.
  after_each_probe = [this] { dir_.Write("changing.exe", testing::Pe32Plus()); };
  Drop(path.c_str());
  EXPECT_EQ(Title(), TitleFor("32"));
  EXPECT_EQ(Caption(), CaptionFor("64"));
}

bool RegisteredForDrops(HWND window) {
  // A second registration is refused exactly while one exists.
  struct Nothing : IDropTarget {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
      *out = this;
      return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD*) override { return S_OK; }
  };
  static Nothing nothing;
  const HRESULT result = RegisterDragDrop(window, &nothing);
  if (result == S_OK) RevokeDragDrop(window);
  return result == DRAGDROP_E_ALREADYREGISTERED;
}

bool edit_destroyed = false;
bool registered_when_edit_destroyed = true;
WNDPROC edit_procedure = nullptr;
LRESULT CALLBACK WatchEditDestruction(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    edit_destroyed = true;
    registered_when_edit_destroyed = RegisteredForDrops(hwnd);
  }
  return CallWindowProcA(edit_procedure, hwnd, message, wparam, lparam);
}

// The text box takes drops from its creation on; the binding ends before the box is destroyed.
TEST_F(ProgramWindow, TheDropTargetIsBoundToTheTextBoxUntilJustBeforeItGoes) {
  HWND edit = Control(entry::编辑框1);
  EXPECT_TRUE(RegisteredForDrops(edit));
  EXPECT_FALSE(RegisteredForDrops(Main()));
  EXPECT_FALSE(RegisteredForDrops(Control(entry::按钮1)));

  // Watch the box's own destruction.
  edit_destroyed = false;
  registered_when_edit_destroyed = true;
  edit_procedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WatchEditDestruction)));
  DestroyWindow(Main());
  EXPECT_TRUE(edit_destroyed);
  EXPECT_FALSE(registered_when_edit_destroyed);
}

// The window's life as one ordered sequence, as message tests keep named sequences of what they
// expect: the flags elsewhere say that each step happened, this says in which order.
namespace life {
std::vector<std::string> seen;
HWND answer_label = nullptr;
ui::PlainHandler program_created = nullptr;
ui::PlainHandler program_destroying = nullptr;

bool ControlsExist(const MainWindow& window) {
  for (const auto& control : window.Description().controls) {
    if (IsWindow(window.ControlHandle(control.number)) == FALSE) return false;
  }
  return true;
}
void Created(MainWindow& window) {
  const bool hidden = IsWindowVisible(window.Handle()) == FALSE;
  seen.push_back(std::string("created") + (hidden ? ", hidden" : ", shown") +
                 (ControlsExist(window) ? ", controls present" : ", controls missing"));
  program_created(window);
}
void ExitHook() { seen.push_back("exit hooks"); }
void Destroying(MainWindow& window) {
  const bool bound = window.ComponentOf<ui::DropTarget>(entry::拖放对象)->BoundWindow() != nullptr;
  seen.push_back(std::string("about to be destroyed") + (ControlsExist(window) ? ", controls alive" : ", controls gone") +
                 (bound ? ", drops taken" : ", drops no longer taken"));
  program_destroying(window);
}
// What the system tells the windows: the main window shown, a new answer in the result line.
LRESULT CALLBACK Watch(int code, WPARAM wparam, LPARAM lparam) {
  const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lparam);
  if (code == HC_ACTION) {
    char name[64] = {};
    if (sent->message == WM_SHOWWINDOW && sent->wParam != FALSE && GetClassNameA(sent->hwnd, name, sizeof name) > 0 &&
        lstrcmpA(name, ui::kMainWindowClass) == 0) {
      seen.push_back("shown");
    }
    if (sent->message == WM_SETTEXT && sent->hwnd == answer_label) seen.push_back("answered");
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

// One comparator for every sequence: both in full when they differ.
void ExpectSequence(const std::vector<std::string>& expected) {
  std::string wanted, got;
  for (const auto& step : expected) wanted += "  " + step + "\n";
  for (const auto& step : seen) got += "  " + step + "\n";
  EXPECT_EQ(seen, expected) << "expected:\n" << wanted << "seen:\n" << got;
}
}  // namespace life

class WindowLife : public testing::MainWindowTest {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
  void TearDown() override {
    MainWindowTest::TearDown();
    OleUninitialize();
  }
};

TEST_F(WindowLife, CreatedShownAnsweredAboutToBeDestroyedThenQuit) {
  struct Ending {
    const char* what;
    void (*close)(HWND);
  };
  for (const Ending& ending : {Ending{"DestroyWindow", [](HWND main) { DestroyWindow(main); }},
                               Ending{"a posted close", [](HWND main) { PostMessageA(main, WM_CLOSE, 0, 0); }}}) {
    SCOPED_TRACE(ending.what);
    life::seen.clear();
    life::answer_label = nullptr;
    ui::WindowDescription described = ui::events::ProgramDescription<&CountingProbe>();
    life::program_created = described.window.handlers.Created;
    life::program_destroying = described.window.handlers.AboutToBeDestroyed;
    ASSERT_NE(life::program_created, nullptr);
    ASSERT_NE(life::program_destroying, nullptr);
    described.window.handlers.Created = &life::Created;
    described.window.handlers.AboutToBeDestroyed = &life::Destroying;
    HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, &life::Watch, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    LoadWindow(described);
    life::answer_label = Control(entry::透明标签1);
    window_->RaiseText(entry::拖放对象, ui::DropTarget::FilesReceived, "no such file.exe");
    layer_.SetLoopRunning();
    ending.close(Main());
    // The loop's way: every message dispatched until the quit message comes.
    const auto end = std::chrono::steady_clock::now() + testing::Patiently(std::chrono::milliseconds(5000));
    for (bool quit = false; !quit && std::chrono::steady_clock::now() < end;) {
      MSG msg{};
      while (!quit && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE) {
        if (msg.message == WM_QUIT) {
          quit = true;
          life::seen.push_back("quit posted");
        } else if (!layer_.PreTranslate(msg)) {
          TranslateMessage(&msg);
          DispatchMessageA(&msg);
        }
      }
      if (!quit) (void)MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    UnhookWindowsHookEx(hook);
    life::ExpectSequence({"created, hidden, controls present", "shown", "answered",
                          "about to be destroyed, controls alive, drops taken", "quit posted"});
    layer_.Release();
  }
}

// The program's own loop and exit processing: whatever ends the loop, the window's
// about-to-be-destroyed event runs before the exit hooks, as after a close. A quit message that
// another program posts while the window is open ends the loop with the window still there.
TEST_F(WindowLife, EndsInTheOrderOfACloseWhateverEndsTheLoop) {
  struct Ending {
    const char* what;
    void (*end)(HWND);
  };
  for (const Ending& ending :
       {Ending{"a posted close", [](HWND main) { PostMessageA(main, WM_CLOSE, 0, 0); }},
        Ending{"a quit posted by another program",
               [](HWND main) { PostThreadMessageA(GetWindowThreadProcessId(main, nullptr), WM_QUIT, 5, 0); }}}) {
    SCOPED_TRACE(ending.what);
    life::seen.clear();
    ui::WindowDescription described = ui::events::ProgramDescription<&CountingProbe>();
    life::program_created = described.window.handlers.Created;
    life::program_destroying = described.window.handlers.AboutToBeDestroyed;
    described.window.handlers.Created = &life::Created;
    described.window.handlers.AboutToBeDestroyed = &life::Destroying;
    app::ApplicationState state(GetModuleHandleA(nullptr));
    app::RegisterExitHook(state, &life::ExitHook);
    ui::MainWindow* window = state.window_layer.Load({&described, 1}, ui::kMainWindowNumber);
    ASSERT_NE(window, nullptr);
    ending.end(window->Handle());
    (void)app::RunMessageLoop(state);
    app::ExitProcessing(state);
    life::ExpectSequence({"created, hidden, controls present", "about to be destroyed, controls alive, drops taken",
                          "exit hooks"});
    // What the window's destruction posted after the loop had ended goes here, not to the next case.
    MSG left{};
    while (PeekMessageA(&left, nullptr, 0, 0, PM_REMOVE) != FALSE) {
    }
  }
}

int label_presses = 0;
WNDPROC label_procedure = nullptr;
LRESULT CALLBACK CountLabelPresses(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_LBUTTONDOWN) ++label_presses;
  return CallWindowProcA(label_procedure, hwnd, message, wparam, lparam);
}

// A press on the result label reaches the label and changes nothing on screen.
TEST_F(ProgramWindow, APressOnTheResultLabelChangesNothing) {
  const std::string path = dir_.Write("shown.exe", testing::Pe32Plus());
  Drop(path.c_str());
  const std::string title = Title(), caption = Caption(), content = Content();
  HWND focus = GetFocus();
  probed.clear();

  HWND label = Control(entry::透明标签1);
  label_presses = 0;
  label_procedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(label, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountLabelPresses)));
  PostMessageA(label, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 10));
  PostMessageA(label, WM_LBUTTONUP, 0, MAKELPARAM(20, 10));
  ASSERT_TRUE(testing::PumpUntil(layer_, [] { return label_presses > 0; }));

  EXPECT_EQ(label_presses, 1);
  EXPECT_EQ(Title(), title);
  EXPECT_EQ(Caption(), caption);
  EXPECT_EQ(Content(), content);
  EXPECT_EQ(GetFocus(), focus);
  EXPECT_TRUE(probed.empty());
}

// The dialog's modal loop dispatches whatever comes, a close of the main window too. When the
// dialog returns, confirmed or not, the handler finds the window gone: it writes nothing and
// probes nothing, and the process goes on.
TEST_F(ProgramWindow, AWindowClosedWhileTheDialogRunsIsLeftAlone) {
  const std::string path = dir_.Write("chosen.exe", testing::Pe32Plus());
  for (const bool confirmed : {true, false}) {
    if (!confirmed) LoadWindow(ui::events::ProgramDescription<&CountingProbe>());
    const HWND main = Main();
    window_->ComponentOf<ui::FileChooser>(entry::通用对话框1)->SetDialogFunction([&path, confirmed](OPENFILENAMEA& record) -> BOOL {
      (void)DestroyWindow(record.hwndOwner);
      if (!confirmed) return FALSE;
      lstrcpynA(record.lpstrFile, path.c_str(), static_cast<int>(record.nMaxFile));
      return TRUE;
    });
    Click();
    EXPECT_FALSE(IsWindow(main));
    EXPECT_TRUE(probed.empty()) << "confirmed: " << confirmed;
    EXPECT_EQ(window_->ComponentOf<ui::FileChooser>(entry::通用对话框1), nullptr);
  }
}

using Call = testing::TestDataObject::Call;

struct CloseDuring {
  const char* name;
  Call call;
  CLIPFORMAT format;  // 0: the first such call, whatever it asks for
};

class ClosedDuringADataCall : public ProgramWindow, public ::testing::WithParamInterface<CloseDuring> {};

// A drop target's calls into the drag source's process pump messages, and another process can
// close the window in that moment. The drop then goes on without the window: it raises no event,
// probes nothing, still releases every medium, and OLE gets the answers it would have got.
TEST_P(ClosedDuringADataCall, TheDropGoesOnWithoutTheWindow) {
  const CloseDuring& c = GetParam();
  const std::string path = dir_.Write("dropped.exe", testing::Pe32Plus());
  testing::TestDataObject data;
  data.Offer(CF_HDROP, testing::DropFilesBlock({path}));
  const HWND main = Main();
  bool closed = false;
  data.OnEachCall([&](Call call, CLIPFORMAT format) {
    if (closed || call != c.call || (c.format != 0 && format != c.format)) return;
    closed = true;
    (void)DestroyWindow(main);
  });
  // Held as OLE holds it while it calls.
  IDropTarget* object = window_->ComponentOf<ui::DropTarget>(entry::拖放对象)->Target();
  object->AddRef();

  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  EXPECT_EQ(object->DragEnter(&data, 0, POINTL{5, 5}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  EXPECT_EQ(object->Drop(&data, 0, POINTL{5, 5}, &effect), E_FAIL);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE)) << "a drop never reports anything taken";
  object->Release();

  EXPECT_TRUE(closed);
  EXPECT_FALSE(IsWindow(main));
  EXPECT_TRUE(probed.empty());
  EXPECT_EQ(data.released(), data.handed_out());
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ClosedDuringADataCall,
    ::testing::Values(CloseDuring{"QueryGetDataInDragEnter", Call::QueryGetData, 0},
                      CloseDuring{"FirstGetDataInDrop", Call::GetData, 0},
                      CloseDuring{"GetDataOfTheFilesInDrop", Call::GetData, CF_HDROP}),
    [](const ::testing::TestParamInfo<CloseDuring>& param) { return std::string(param.param.name); });

// 1,000 answers, alternating 64-bit, 32-bit and non-PE files: what the process holds after them
// is what it held after the first ten.
TEST_F(ProgramWindow, AThousandAnswersLeaveNothingBehind) {
  const std::string files[] = {dir_.Write("s64.exe", testing::Pe32Plus()), dir_.Write("s32.exe", testing::Pe32()),
                               dir_.Write("s0.txt", testing::BytesOf(std::string(80, 't')))};
  auto answer = [&](int i) {
    Drop(files[i % 3].c_str());
    UpdateWindow(Control(entry::透明标签1));
    probed.clear();  // the test's own record of the probes must not grow either
  };
  // The counters must see one object come and go, or their agreement below proves nothing.
  {
    const long gdi = testing::CountGdiObjects().count;
    const long handles = testing::CountKernelHandles().count;
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(testing::CountGdiObjects().count, gdi + 1);
    EXPECT_EQ(testing::CountKernelHandles().count, handles + 1);
    DeleteObject(brush);
    CloseHandle(event);
  }

  for (int i = 0; i < 10; ++i) answer(i);
  testing::Pump(layer_, std::chrono::milliseconds(50));
  const auto gdi_before = testing::CountGdiObjects();
  const auto handles_before = testing::CountKernelHandles();
  const std::size_t memory_before = testing::PrivateBytes();

  for (int i = 10; i < 1000; ++i) answer(i);
  testing::Pump(layer_, std::chrono::milliseconds(50));

  const auto gdi_after = testing::CountGdiObjects();
  const auto handles_after = testing::CountKernelHandles();
  const std::size_t memory_after = testing::PrivateBytes();

  std::printf("after 10 and after 1000 answers: GDI objects (%s) %ld, %ld; kernel handles (%s) %ld, %ld; "
              "private bytes %zu, %zu\n",
              gdi_before.method, gdi_before.count, gdi_after.count, handles_before.method, handles_before.count,
              handles_after.count, memory_before, memory_after);
  EXPECT_EQ(Title(), TitleFor("64"));  // the last answer, number 999, for the 64-bit file
  EXPECT_EQ(gdi_after.count, gdi_before.count);
  EXPECT_EQ(handles_after.count, handles_before.count);
  // A leak of even one text per answer would be tens of kilobytes; the heap may settle a little.
  EXPECT_LT(memory_after, memory_before + 64 * 1024);
}

}  // namespace
}  // namespace quorvel
