// Keyboard, focus, events and the operations the handlers use, on the real window.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/expected_texts.h"
#include "tests/support/forged_messages.h"
#include "tests/support/thread_windows.h"
#include "ui/main_window/system_messages.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/window_description.h"
#include "tests/window/window_test_support.h"

namespace quorvel::testing {
namespace {

using ui::MainWindow;
namespace entry = ui::entry;

// What the test handlers saw. Handlers are plain routines, so they report here.
struct Seen {
  int created = 0;
  bool hidden_when_created = false;
  bool controls_existed_when_created = false;
  int destroying = 0;
  bool controls_alive_when_destroying = false;
  bool components_alive_when_destroying = false;
  int clicked = 0;
  std::vector<std::tuple<std::uint32_t, std::uint32_t, std::int32_t>> presses;
  std::optional<bool> press_answer;
  std::vector<std::pair<ui::DropTarget::Event, std::string>> texts;
};
Seen seen;

bool AllControlsExist(const MainWindow& window) {
  for (const auto& control : window.Description().controls) {
    if (IsWindow(window.ControlHandle(control.number)) == FALSE) return false;
  }
  return true;
}

void OnCreated(MainWindow& window) {
  ++seen.created;
  seen.hidden_when_created = IsWindowVisible(window.Handle()) == FALSE;
  seen.controls_existed_when_created = AllControlsExist(window);
}
void OnDestroying(MainWindow& window) {
  ++seen.destroying;
  seen.controls_alive_when_destroying = AllControlsExist(window);
  seen.components_alive_when_destroying =
      window.ComponentOf<ui::DropTarget>(entry::拖放对象) != nullptr &&
      window.ComponentOf<ui::FileChooser>(entry::通用对话框1) != nullptr;
}
void OnClicked(MainWindow&) { ++seen.clicked; }
std::optional<bool> OnPressed(MainWindow&, std::uint32_t x, std::uint32_t y, std::int32_t keys) {
  seen.presses.emplace_back(x, y, keys);
  return seen.press_answer;
}
template <ui::DropTarget::Event N>
void OnText(MainWindow&, const char* text) {
  seen.texts.emplace_back(N, text);
}

ui::WindowDescription WithTestHandlers() {
  ui::WindowDescription d = ui::MainWindowDescription();
  d.window.handlers.Created = &OnCreated;
  d.window.handlers.AboutToBeDestroyed = &OnDestroying;
  d.Find(entry::按钮1)->handlers.Clicked = &OnClicked;
  d.Find(entry::透明标签1)->handlers.LeftButtonPressed = &OnPressed;
  auto& drop = d.Find(entry::拖放对象)->handlers;
  drop.TextReceived = &OnText<ui::DropTarget::TextReceived>;
  drop.HtmlReceived = &OnText<ui::DropTarget::HtmlReceived>;
  drop.UrlReceived = &OnText<ui::DropTarget::UrlReceived>;
  drop.FilesReceived = &OnText<ui::DropTarget::FilesReceived>;
  return d;
}

class BehaviourTest : public MainWindowTest {
 protected:
  void SetUp() override {
    seen = Seen{};
    LoadWindow(WithTestHandlers());
  }
  HWND Button() const { return Control(entry::按钮1); }
  HWND Box() const { return Control(entry::编辑框1); }
  void Focus(HWND hwnd) {
    SetFocus(hwnd);
    ASSERT_EQ(GetFocus(), hwnd);
  }
  // Sends the message from another thread, as another program's would arrive, and takes this
  // thread's messages until it is answered.
  void SendFromAnotherThread(HWND target, UINT message, WPARAM wparam, LPARAM lparam) {
    std::atomic<bool> answered{false};
    std::thread sender([&] {
      DWORD_PTR ignored = 0;
      (void)SendMessageTimeoutA(target, message, wparam, lparam, SMTO_NORMAL, 5000, &ignored);
      answered = true;
    });
    EXPECT_TRUE(PumpUntil(layer_, [&] { return answered.load(); }));
    sender.join();
  }
  // The controls still do their work: the box takes a text, the button clicks, and a close
  // destroys the window once.
  void ExpectBoxButtonAndClose() {
  window_->WriteContent("C:\\y.exe");
  EXPECT_EQ(WindowTextA(Box()), "C:\\y.exe");
  SendMessageA(Button(), BM_CLICK, 0, 0);
  EXPECT_TRUE(PumpUntil(layer_, [] { return seen.clicked == 1; }));
  layer_.SetLoopRunning();
  PostMessageA(Main(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(PumpUntil(layer_, [this] { return !window_->Alive(); }));
  EXPECT_EQ(seen.destroying, 1);
  }
};

TEST_F(BehaviourTest, CreatedOnceWithAllControlsBeforeShowing) {
  EXPECT_EQ(seen.created, 1);
  EXPECT_TRUE(seen.hidden_when_created);
  EXPECT_TRUE(seen.controls_existed_when_created);
  EXPECT_TRUE(IsWindowVisible(Main()));
}

TEST_F(BehaviourTest, FocusStartsOnTheButtonAndSpacePressesIt) {
  EXPECT_EQ(GetFocus(), Button());
  PostKey(Button(), VK_SPACE);
  EXPECT_TRUE(PumpUntil(layer_, [] { return seen.clicked == 1; }));
  Pump(layer_);
  EXPECT_EQ(seen.clicked, 1);
}

TEST_F(BehaviourTest, EnterOnTheNormalButtonRaisesNothing) {
  PostKey(Button(), VK_RETURN);
  Pump(layer_, std::chrono::milliseconds(200));
  EXPECT_EQ(seen.clicked, 0);
  EXPECT_EQ(GetFocus(), Button());
  EXPECT_TRUE(IsWindow(Main()));
}

TEST_F(BehaviourTest, TabAndShiftTabOnlySwitchBetweenButtonAndTextBox) {
  struct Step {
    bool shift;
    std::uint32_t then_focused;
  };
  const Step steps[] = {{false, entry::编辑框1}, {false, entry::按钮1}, {false, entry::编辑框1},
                        {true, entry::按钮1},  {true, entry::编辑框1}, {true, entry::按钮1}};
  for (const Step& step : steps) {
    HoldModifiers(false, step.shift, false);
    PostKey(GetFocus(), VK_TAB);
    const HWND expected = Control(step.then_focused);
    EXPECT_TRUE(PumpUntil(layer_, [&] { return GetFocus() == expected; }, std::chrono::milliseconds(1000)))
        << (step.shift ? "Shift+Tab" : "Tab") << " should focus entry " << step.then_focused;
  }
  HoldModifiers(false, false, false);
  // Tab was consumed: the text box never received a tab character.
  EXPECT_EQ(window_->ReadContent(), "");
}

// Which key-downs the window consumes, with the modifiers matched exactly.
TEST_F(BehaviourTest, PreTranslationConsumesOnlyItsOwnKeys) {
  struct Case {
    const char* what;
    std::uint32_t focused;
    WPARAM key;
    bool ctrl, shift, alt;
    bool consumed;
  };
  const Case cases[] = {
      {"Tab on the button", entry::按钮1, VK_TAB, false, false, false, true},
      {"Tab in the box", entry::编辑框1, VK_TAB, false, false, false, true},
      {"Shift+Tab in the box", entry::编辑框1, VK_TAB, false, true, false, true},
      {"Ctrl+Tab", entry::按钮1, VK_TAB, true, false, false, false},
      {"Ctrl+Shift+Tab", entry::按钮1, VK_TAB, true, true, false, false},
      {"Enter on the normal button", entry::按钮1, VK_RETURN, false, false, false, false},
      {"Enter in the box, which wants it", entry::编辑框1, VK_RETURN, false, false, false, false},
      {"F1 on the button", entry::按钮1, VK_F1, false, false, false, false},
      {"F1 in the box", entry::编辑框1, VK_F1, false, false, false, false},
      {"Shift+Esc", entry::按钮1, VK_ESCAPE, false, true, false, false},
      {"Ctrl+Esc", entry::编辑框1, VK_ESCAPE, true, false, false, false},
      {"Alt+Esc", entry::按钮1, VK_ESCAPE, false, false, true, false},
      {"a letter", entry::编辑框1, 'A', false, false, false, false},
  };
  for (const Case& c : cases) {
    Focus(Control(c.focused));
    HoldModifiers(c.ctrl, c.shift, c.alt);
    MSG msg{};
    msg.hwnd = GetFocus();
    msg.message = c.alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
    msg.wParam = c.key;
    msg.lParam = 1;
    EXPECT_EQ(layer_.PreTranslate(msg), c.consumed) << c.what;
    HoldModifiers(false, false, false);
    ASSERT_TRUE(IsWindow(Main())) << c.what;
  }
  // A message for another window is not the main window's business.
  MSG foreign{};
  foreign.hwnd = GetDesktopWindow();
  foreign.message = WM_KEYDOWN;
  foreign.wParam = VK_ESCAPE;
  EXPECT_FALSE(layer_.PreTranslate(foreign));
}

TEST_F(BehaviourTest, EnterInTheTextBoxStartsANewLine) {
  Focus(Box());
  PostKey(Box(), 'A');
  PostKey(Box(), VK_RETURN);
  PostKey(Box(), 'B');
  EXPECT_TRUE(PumpUntil(layer_, [this] { return window_->ReadContent() == "a\r\nb"; }))
      << "content: " << window_->ReadContent();
  EXPECT_EQ(seen.clicked, 0);
}

class EscTest : public BehaviourTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(EscTest, EscClosesTheWindowFromEitherControl) {
  Focus(Control(GetParam()));
  PostKey(GetFocus(), VK_ESCAPE);
  EXPECT_TRUE(PumpUntil(layer_, [this] { return IsWindow(Main()) == FALSE; }));
  EXPECT_EQ(seen.destroying, 1);
  EXPECT_TRUE(seen.controls_alive_when_destroying);
}

TEST_P(EscTest, ShiftEscDoesNotClose) {
  Focus(Control(GetParam()));
  HoldModifiers(false, true, false);
  PostKey(GetFocus(), VK_ESCAPE);
  Pump(layer_, std::chrono::milliseconds(200));
  HoldModifiers(false, false, false);
  EXPECT_TRUE(IsWindow(Main()));
  EXPECT_EQ(seen.destroying, 0);
}

INSTANTIATE_TEST_SUITE_P(Controls, EscTest, ::testing::Values(entry::按钮1, entry::编辑框1));

TEST_F(BehaviourTest, AClickOnALabelDoesNotMoveTheFocus) {
  for (HWND focused : {Button(), Box()}) {
    Focus(focused);
    for (std::uint32_t label : {entry::透明标签1, entry::透明标签2}) {
      RECT r{};
      GetWindowRect(Control(label), &r);
      // A real click through the system's input, at a point of the label inside the client area.
      POINT at{std::max(r.left, 0L) + 30, (r.top + r.bottom) / 2};
      ASSERT_TRUE(SetCursorPos(at.x, at.y));
      INPUT input[2] = {};
      // The place goes with the input itself: a pointer warp may not have landed by the time the
      // button goes down, and the click would fall on whatever lay under the old place.
      const LONG x = MulDiv(at.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
      const LONG y = MulDiv(at.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
      input[0].type = input[1].type = INPUT_MOUSE;
      input[0].mi.dx = input[1].mi.dx = x;
      input[0].mi.dy = input[1].mi.dy = y;
      input[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTDOWN;
      input[1].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTUP;
      ASSERT_EQ(SendInput(2, input, sizeof(INPUT)), 2u);
      // Input can take its time on a busy machine: deliver until the label has had the button's
      // release, so that no click of this round arrives in the next one.
      bool released = false;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!released && std::chrono::steady_clock::now() < end) {
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE) {
          if (msg.message == WM_LBUTTONUP && msg.hwnd == Control(label)) released = true;
          if (layer_.PreTranslate(msg)) continue;
          TranslateMessage(&msg);
          DispatchMessageA(&msg);
        }
        (void)MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
      }
      EXPECT_TRUE(released) << "the click on label " << label << " never arrived";
      Pump(layer_, std::chrono::milliseconds(100));
      EXPECT_EQ(GetFocus(), focused) << "label " << label;
    }
  }
  // The real click on 透明标签1 reached the window layer's pre-translation.
  EXPECT_EQ(seen.presses.size(), 2u);
}

TEST_F(BehaviourTest, LabelsNeverKeepTheFocus) {
  Focus(Box());
  for (std::uint32_t label : {entry::透明标签1, entry::透明标签2}) {
    SetFocus(Control(label));
    Pump(layer_, std::chrono::milliseconds(50));
    EXPECT_EQ(GetFocus(), Box()) << "label " << label;
  }
}

TEST_F(BehaviourTest, FocusComesBackAfterSwitchingToAnotherWindow) {
  for (HWND focused : {Box(), Button()}) {
    Focus(focused);
    HWND other = CreateWindowExA(0, "STATIC", "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100,
                                 nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(other, nullptr);
    SetForegroundWindow(other);
    ASSERT_TRUE(PumpUntil(layer_, [&] { return GetForegroundWindow() == other; }));
    EXPECT_NE(GetFocus(), focused);
    SetForegroundWindow(Main());
    ASSERT_TRUE(PumpUntil(layer_, [&] { return GetForegroundWindow() == Main(); }));
    EXPECT_EQ(GetFocus(), focused);
    DestroyWindow(other);
  }
}

TEST_F(BehaviourTest, ButtonClickRaisesClicked) {
  SendMessageA(Button(), BM_CLICK, 0, 0);
  Pump(layer_, std::chrono::milliseconds(50));
  EXPECT_EQ(seen.clicked, 1);
}

// Counts the left-button presses that reach the label itself.
struct {
  WNDPROC original = nullptr;
  int presses = 0;
} label_spy;
LRESULT CALLBACK LabelSpy(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_LBUTTONDOWN) ++label_spy.presses;
  return CallWindowProcA(label_spy.original, hwnd, message, wparam, lparam);
}

// The label's left-button event: its arguments, and whether the label still gets the message.
TEST_F(BehaviourTest, LeftButtonPressedOnTheLabel) {
  HWND label = Control(entry::透明标签1);
  label_spy.original = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(label, GWLP_WNDPROC));
  SetWindowLongPtrA(label, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LabelSpy));

  struct Case {
    std::optional<bool> answer;
    bool ctrl, shift, alt;
    std::int32_t key_state;
    bool label_gets_it;
  };
  const Case cases[] = {
      {std::nullopt, false, false, false, 0, true},
      {true, true, false, false, 1, true},
      {false, false, true, false, 2, false},
      {false, true, true, true, 7, false},
  };
  for (const Case& c : cases) {
    seen.presses.clear();
    seen.press_answer = c.answer;
    label_spy.presses = 0;
    HoldModifiers(c.ctrl, c.shift, c.alt);
    PostMessageA(label, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(0xFFF5, 7));
    Pump(layer_, std::chrono::milliseconds(50));
    HoldModifiers(false, false, false);
    ASSERT_EQ(seen.presses.size(), 1u);
    // x and y are the two halves of lParam taken as unsigned.
    EXPECT_EQ(std::get<0>(seen.presses[0]), 0xFFF5u);
    EXPECT_EQ(std::get<1>(seen.presses[0]), 7u);
    EXPECT_EQ(std::get<2>(seen.presses[0]), c.key_state);
    EXPECT_EQ(label_spy.presses, c.label_gets_it ? 1 : 0);
  }
  SetWindowLongPtrA(label, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(label_spy.original));
}

TEST_F(BehaviourTest, DropTargetTextEventsReachTheirHandlers) {
  const char* files = "C:\\a\\b.exe";
  using Event = ui::DropTarget::Event;
  window_->RaiseText(entry::拖放对象, Event::FilesReceived, files);
  window_->RaiseText(entry::拖放对象, Event::TextReceived, "text");
  window_->RaiseText(entry::拖放对象, Event::HtmlReceived, "html");
  window_->RaiseText(entry::拖放对象, Event::UrlReceived, "url");
  window_->RaiseText(entry::拖放对象, static_cast<Event>(ui::DropTarget::kEventCount), "no such event");
  window_->RaiseText(entry::按钮1, Event::FilesReceived, "not a drop target");
  const std::vector<std::pair<Event, std::string>> expected = {{Event::FilesReceived, files},
                                                               {Event::TextReceived, "text"},
                                                               {Event::HtmlReceived, "html"},
                                                               {Event::UrlReceived, "url"}};
  EXPECT_EQ(seen.texts, expected);
}

TEST_F(BehaviourTest, OperationsForTheHandlers) {
  // The test program runs in code page 65001, as the program does: its texts are UTF-8.
  const std::string title = testing::Utf8TitleFor("64");
  window_->SetTitle(title.c_str());
  EXPECT_EQ(WindowTextA(Main()), title);
  window_->SetTitle("");
  EXPECT_EQ(WindowTextA(Main()), "");
  const auto style = static_cast<DWORD>(GetWindowLongPtrA(Main(), GWL_STYLE));
  EXPECT_EQ(style & WS_CAPTION, static_cast<DWORD>(WS_CAPTION)) << "the control box keeps the caption bar";
  EXPECT_TRUE(style & WS_SYSMENU);

  // Content: whatever put the text there, a read gives a fresh copy of it.
  const std::string path = testing::Utf8(u8"C:\\中文\\한국어 😀\\x.exe");
  window_->WriteContent(path.c_str());
  EXPECT_EQ(WindowTextA(Box()), path);
  EXPECT_EQ(window_->ReadContent(), path);
  SetWindowTextA(Box(), "typed");
  EXPECT_EQ(window_->ReadContent(), "typed");
  window_->WriteContent(nullptr);
  EXPECT_EQ(window_->ReadContent(), "");

  window_->WriteCaption(entry::透明标签1, testing::Utf8CaptionFor("32").c_str());
  EXPECT_EQ(WindowTextA(Control(entry::透明标签1)), testing::Utf8CaptionFor("32"));

  EXPECT_EQ(window_->SettingsOf<ui::ChooserSettings>(entry::通用对话框1)->Filter, std::string("*.exe"));
  EXPECT_TRUE(window_->SettingsOf<ui::DropTargetSettings>(entry::拖放对象)->AcceptFiles);
  EXPECT_EQ(window_->SettingsOf<ui::ChooserSettings>(entry::拖放对象), nullptr);
}

// The chooser and the drop target are built with the window from their stored settings, each
// behind its own entry, the drop target unbound; they outlive the about-to-be-destroyed event.
TEST_F(BehaviourTest, ComponentsLiveFromTheBuildUntilTheAboutToBeDestroyedEventHasRun) {
  ASSERT_NE(window_->ComponentOf<ui::FileChooser>(entry::通用对话框1), nullptr);
  EXPECT_EQ(window_->ComponentOf<ui::FileChooser>(entry::通用对话框1)->FileName(), "");
  EXPECT_EQ(window_->ComponentOf<ui::FileChooser>(entry::通用对话框1)->Owner(), Main());
  EXPECT_EQ(window_->ComponentOf<ui::FileChooser>(entry::拖放对象), nullptr);
  ASSERT_NE(window_->ComponentOf<ui::DropTarget>(entry::拖放对象), nullptr);
  EXPECT_EQ(window_->ComponentOf<ui::DropTarget>(entry::拖放对象)->BoundWindow(), nullptr);
  EXPECT_EQ(window_->ComponentOf<ui::DropTarget>(entry::编辑框1), nullptr);

  DestroyWindow(Main());
  EXPECT_EQ(seen.destroying, 1);
  EXPECT_TRUE(seen.components_alive_when_destroying);
  EXPECT_EQ(window_->ComponentOf<ui::DropTarget>(entry::拖放对象), nullptr);
  EXPECT_EQ(window_->ComponentOf<ui::FileChooser>(entry::通用对话框1), nullptr);
}

// The quit message follows the last loaded window's destruction, once the loop runs.
TEST_F(BehaviourTest, QuitIsPostedWhenTheLastWindowIsGoneAndTheLoopRuns) {
  layer_.SetLoopRunning();
  DestroyWindow(Main());
  MSG quit{};
  ASSERT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(quit.wParam, 0u);
}

TEST_F(BehaviourTest, NoQuitBeforeTheLoopRuns) {
  DestroyWindow(Main());
  MSG quit{};
  EXPECT_FALSE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// What only the system sends, forged by anyone else: posted to the window or any of its controls
// (the system's text box and button, the components' hosts included), or sent to them from
// another thread, with pointers that point nowhere. Each is ignored: the window and its controls
// live on, nothing is torn down, no quit is posted, the layout keeps its scale, and the button
// still clicks. The system's own destruction still raises the event afterwards.
TEST_F(BehaviourTest, SystemOnlyMessagesFromElsewhereAreIgnored) {
  const HWND targets[] = {Main(), Control(entry::透明标签1), Control(entry::透明标签2), Box(), Button(),
                          Control(entry::通用对话框1), Control(entry::拖放对象)};
  RECT place_before{};
  ASSERT_TRUE(GetWindowRect(Main(), &place_before));
  const auto font_before = SendMessageA(Main(), WM_GETFONT, 0, 0);

  for (const bool posted : {true, false}) {
    for (const ForgedMessage& f : kForgedSystemMessages) {
      for (const HWND target : targets) {
        SCOPED_TRACE(std::string(f.what) + (posted ? ", posted" : ", sent from another thread"));
        if (posted) {
          // The system refuses to post the messages that carry a pointer by their definition
          // (the creation messages); what it does post is what a forger gets through.
          if (PostMessageA(target, f.message, f.wparam, f.lparam) == FALSE) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MESSAGE_SYNC_ONLY));
            continue;
          }
          Pump(layer_, std::chrono::milliseconds(20));
        } else {
          SendFromAnotherThread(target, f.message, f.wparam, f.lparam);
        }
        EXPECT_TRUE(AllControlsExist(*window_));
        EXPECT_TRUE(window_->Alive());
        EXPECT_EQ(window_->Handle(), Main());
        EXPECT_EQ(seen.destroying, 0);
        MSG quit{};
        EXPECT_FALSE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
        RECT place{};
        ASSERT_TRUE(GetWindowRect(Main(), &place));
        EXPECT_EQ(place.right - place.left, place_before.right - place_before.left);
        EXPECT_EQ(SendMessageA(Main(), WM_GETFONT, 0, 0), font_before);
      }
    }
  }
  // The texts still go where they went, and the button still has what its clicks need.
  window_->WriteCaption(entry::透明标签1, "  64");
  EXPECT_EQ(WindowTextA(Control(entry::透明标签1)), "  64");
  window_->WriteContent("C:\\x.exe");
  EXPECT_EQ(WindowTextA(Box()), "C:\\x.exe");
  SendMessageA(Button(), BM_CLICK, 0, 0);
  EXPECT_TRUE(PumpUntil(layer_, [] { return seen.clicked == 1; }));

  DestroyWindow(Main());
  EXPECT_EQ(seen.destroying, 1);
  EXPECT_TRUE(seen.controls_alive_when_destroying);
}

// Windows the system makes on the thread for the program (the open-file dialog's controls among
// them) are not the program's, yet another program can send them what only the system sends:
// made here the way the dialog makes its own, without the program, each keeps its state through
// every forged copy sent from another thread, and still goes when it is really destroyed.
TEST_F(BehaviourTest, WindowsTheSystemMakesOnTheThreadTakeSystemOnlyMessagesFromTheSystemAlone) {
  const HWND check = CreateWindowExW(0, L"BUTTON", L"check", WS_CHILD | BS_AUTOCHECKBOX, 0, 0, 40, 20, Main(), nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
  const HWND edit = CreateWindowExA(0, "EDIT", "kept", WS_CHILD, 0, 30, 80, 20, Main(), nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(check, nullptr);
  ASSERT_NE(edit, nullptr);
  SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);
  for (const ForgedMessage& f : kForgedSystemMessages) {
    for (const HWND target : {check, edit}) {
      SCOPED_TRACE(std::string(f.what) + (target == check ? " to a check box" : " to an edit box"));
      SendFromAnotherThread(target, f.message, f.wparam, f.lparam);
      ASSERT_TRUE(IsWindow(target));
      EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_CHECKED);
      EXPECT_EQ(WindowTextA(edit), "kept");
    }
  }
  SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("taken"));
  EXPECT_EQ(WindowTextA(edit), "taken");
  SendMessageW(check, BM_SETCHECK, BST_UNCHECKED, 0);
  EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_TRUE(DestroyWindow(check));
  EXPECT_FALSE(IsWindow(check));
  // The edit box goes with the window, as a dialog's controls go with the dialog.
  DestroyWindow(Main());
  EXPECT_FALSE(IsWindow(edit));
  EXPECT_EQ(seen.destroying, 1);
}

// Any program can write any window's user data. Written on every window of the thread (the
// system's own among them), it changes nothing: no window calls through it, every one
// answers, the text box takes a text, the button clicks, and the window still closes as before.
TEST_F(BehaviourTest, UserDataWrittenByAnotherProgramIsNeverCalledThrough) {
  const std::vector<HWND> windows = WindowsOfThread(GetCurrentThreadId());
  ASSERT_GE(windows.size(), 7u) << "the window and its six controls at least";
  for (const HWND target : windows) {
    (void)SetWindowLongPtrA(target, GWLP_USERDATA, static_cast<LONG_PTR>(0x41414141));
  }
  for (const HWND target : windows) {
    for (const UINT message : {UINT{WM_NULL}, UINT{WM_GETTEXTLENGTH}, UINT{WM_GETFONT}, UINT{WM_GETDLGCODE}}) {
      DWORD_PTR ignored = 0;
      EXPECT_NE(SendMessageTimeoutA(target, message, 0, 0, SMTO_NORMAL, 5000, &ignored), 0);
    }
    (void)InvalidateRect(target, nullptr, TRUE);
  }
  Pump(layer_, std::chrono::milliseconds(100));
  EXPECT_TRUE(AllControlsExist(*window_));
  window_->WriteCaption(entry::透明标签1, "  32");
  EXPECT_EQ(WindowTextA(Control(entry::透明标签1)), "  32");
  ExpectBoxButtonAndClose();
}

// The system's text box and button keep their state behind the window, in its extra bytes, which
// any program can write. Written over, every pointer-sized slot of both is put back before the
// system reads it again: the box takes a text, the button clicks, and the window still closes.
TEST_F(BehaviourTest, ExtraBytesWrittenByAnotherProgramAreNeverReadByTheControls) {
  static constexpr LONG_PTR kWritten =
      static_cast<LONG_PTR>(sizeof(LONG_PTR) == 8 ? 0x4242424242424242 : 0x42424242);
  for (const HWND target : {Box(), Button()}) {
    const auto count = static_cast<int>(GetClassLongPtrA(target, GCL_CBWNDEXTRA));
    ASSERT_GE(count, static_cast<int>(sizeof(LONG_PTR))) << "the control keeps nothing behind its window";
    for (int offset = 0; offset + static_cast<int>(sizeof(LONG_PTR)) <= count;
         offset += static_cast<int>(sizeof(LONG_PTR))) {
      (void)SetWindowLongPtrA(target, offset, kWritten);
      ASSERT_EQ(GetWindowLongPtrA(target, offset), kWritten) << "the system refused the write";
    }
  }
  ExpectBoxButtonAndClose();
}

// Should the system refuse the thread's watch, the program does without it: its windows come and
// go as they did before it, their destruction raises the event and posts the quit, rather than
// being taken for a forgery.
HHOOK WINAPI RefuseHook(int, HOOKPROC, HINSTANCE, DWORD) {
  SetLastError(ERROR_ACCESS_DENIED);
  return nullptr;
}

TEST(WithoutTheWatch, TheWindowStillEndsAsAClose) {
  Watchdog watchdog(std::chrono::seconds(60));
  struct Outcome {
    bool watched = true;
    bool loaded = false;
    bool gone = false;
    bool quit = false;
    int destroying = 0;
  } outcome;
  // A thread of its own: the watch is set once per thread, at its first window.
  std::thread thread([&outcome] {
    seen = Seen{};
    ui::SetHookFunctionForThisThread(&RefuseHook);
    outcome.watched = ui::WatchThisThread();
    ui::WindowLayer layer(GetModuleHandleA(nullptr));
    const ui::WindowDescription d = WithTestHandlers();
    MainWindow* window = layer.Load({&d, 1}, ui::kMainWindowNumber);
    outcome.loaded = window != nullptr;
    if (window == nullptr) return;
    Pump(layer, std::chrono::milliseconds(100));
    layer.SetLoopRunning();
    PostMessageA(window->Handle(), WM_CLOSE, 0, 0);
    // The loop's way, until the quit message comes.
    const auto end = std::chrono::steady_clock::now() + Patiently(std::chrono::milliseconds(5000));
    while (!outcome.quit && std::chrono::steady_clock::now() < end) {
      MSG msg{};
      while (!outcome.quit && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE) {
        if (msg.message == WM_QUIT) {
          outcome.quit = true;
        } else if (!layer.PreTranslate(msg)) {
          TranslateMessage(&msg);
          DispatchMessageA(&msg);
        }
      }
      if (!outcome.quit) (void)MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    outcome.gone = !window->Alive();
    outcome.destroying = seen.destroying;
    (void)layer.Release();
  });
  thread.join();
  EXPECT_FALSE(outcome.watched) << "the refused hooks must leave the thread without its watch";
  ASSERT_TRUE(outcome.loaded);
  EXPECT_TRUE(outcome.gone);
  EXPECT_EQ(outcome.destroying, 1);
  EXPECT_TRUE(outcome.quit);
}

// With a default push button Enter clicks it, unless the focused control wants Enter itself.
TEST(DefaultButton, EnterClicksTheDefaultButtonButNotFromTheTextBox) {
  Watchdog watchdog(std::chrono::seconds(30));
  seen = Seen{};
  ui::WindowDescription d = WithTestHandlers();
  std::get<ui::ButtonSettings>(d.Find(entry::按钮1)->settings).type = ui::ButtonType::Default;
  ui::WindowLayer layer(GetModuleHandleA(nullptr));
  MainWindow* window = layer.Load({&d, 1}, ui::kMainWindowNumber);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PumpUntil(layer, [&] { return GetFocus() == window->ControlHandle(entry::按钮1); }));
  EXPECT_TRUE(GetWindowLongPtrA(window->ControlHandle(entry::按钮1), GWL_STYLE) & BS_DEFPUSHBUTTON);

  PostKey(GetFocus(), VK_RETURN);
  EXPECT_TRUE(PumpUntil(layer, [] { return seen.clicked == 1; }));

  SetFocus(window->ControlHandle(entry::编辑框1));
  PostKey(GetFocus(), VK_RETURN);
  EXPECT_TRUE(PumpUntil(layer, [&] { return window->ReadContent() == "\r\n"; }));
  EXPECT_EQ(seen.clicked, 1);
  layer.Release();
}

}  // namespace
}  // namespace quorvel::testing
