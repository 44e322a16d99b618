// A real drag across processes: drag_source.exe starts an OLE drag of files, xdotool moves the
// X pointer from its window onto the text box that this process has bound to a drop target, and
// releases the button there. Runs under Wine on an X display only; it needs the Wine desktop
// to sit at the X root's origin, so that window rectangles are X root coordinates.
#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/code_page.h"
#include "ui/drop_target/drop_target.h"
#include "tests/support/temp_dir.h"
#include "tests/support/win32_process.h"
#include "tests/support/x_pointer.h"

namespace quorvel::ui {
namespace {

using namespace std::chrono_literals;

constexpr char kSourceClass[] = "QuorvelDragSource";
constexpr char kHostClass[] = "QuorvelDropHost";

std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using testing::Centre;

class CrossProcessDragTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why_not = testing::WhyNoRealDrag();
    if (!why_not.empty()) GTEST_SKIP() << why_not;
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    ole_ = true;

    WNDCLASSA host_class{};
    host_class.lpfnWndProc = &DefWindowProcA;
    host_class.hInstance = GetModuleHandleA(nullptr);
    host_class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    host_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    host_class.lpszClassName = kHostClass;
    (void)RegisterClassA(&host_class);
    // The program's own proportions: a 377 by 197 window with the text box at 8, 32.
    host_ = CreateWindowExA(0, kHostClass, "drop host", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 1000,
                            400, 377, 197, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(host_, nullptr);
    edit_ = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 8, 32, 264, 48, host_,
                            nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(edit_, nullptr);

    target_.SetHandler(DropTarget::FilesReceived, [this](const char* text) { received_.emplace_back(text); });
    ASSERT_TRUE(target_.Register(edit_));

    list_ = folder_.path().string() + "\\paths.txt";
    report_ = folder_.path().string() + "\\report.txt";
    WriteList({"C:\\placeholder"});
    // Wide: this program runs in the system's code page, which may lack characters of the build
    // folder's name.
    const std::wstring command = L"\"" + testing::OwnFolder() + L"\\drag_source.exe\" \"" + WideFrom(list_) +
                                 L"\" \"" + WideFrom(report_) + L"\" 300 400 240 160";
    ASSERT_TRUE(source_.Start(command)) << TextInCodePage(command, CP_UTF8);
    source_window_ = source_.WaitForWindow(kSourceClass, 20s);
    ASSERT_NE(source_window_, nullptr) << "the drag source's window did not appear";
    testing::WaitUntil([] { return false; }, 300ms);  // let both windows settle on the desktop
  }

  void TearDown() override {
    // The source is asked to close; one that has not ended by then is ended with the fixture.
    if (source_window_ != nullptr) {
      (void)PostMessageA(source_window_, WM_CLOSE, 0, 0);
      (void)source_.WaitForExit(5s);
    }
    target_.Revoke(edit_);
    if (host_ != nullptr) (void)DestroyWindow(host_);
    if (ole_) OleUninitialize();
  }

  void WriteList(const std::vector<std::string>& paths) {
    std::ofstream out(list_, std::ios::binary | std::ios::trunc);
    for (const std::string& path : paths) out << path << '\n';
  }

  int DragsReported() const {
    const std::string report = ReadAll(report_);
    int lines = 0;
    for (const char c : report) lines += c == '\n' ? 1 : 0;
    return lines;
  }

  // The last line the source wrote about a drag: "done N hr=... effect=...".
  std::string LastReport() const {
    const std::string report = ReadAll(report_);
    const std::size_t end = report.find_last_of('\n');
    if (end == std::string::npos) return {};
    const std::size_t start = report.find_last_of('\n', end == 0 ? 0 : end - 1);
    return report.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
  }

  bool SourceIsDragging() const { return testing::ThreadHoldsCapture(source_window_); }

  // What a failed drag's message says about the source.
  std::string SourceState() const {
    std::string state;
    const DWORD code = source_.WaitForExit(0ms);
    if (code != STILL_ACTIVE) {
      state = "the drag source has ended, exit code " + std::to_string(code);
    } else {
      state = SourceIsDragging() ? "the drag source is inside its drag (its drag loop holds the capture)"
                                 : "the drag source runs, in no drag (nothing holds the capture)";
    }
    return state + "; its report so far:\n" + ReadAll(report_);
  }

  // Presses the button on the source and waits until the source is in its drag; moves in six
  // steps onto `to` and releases it there, with `held_key` held from the start of the drag to its
  // end; then waits until the source reports that its drag has ended. Returns what the target
  // received. The first drag that goes wrong fails with the source's state, and every later
  // drag of the case then fails at once: every wait of a case is spent once at most.
  std::vector<std::string> DragTo(POINT to, const char* held_key = nullptr) {
    received_.clear();
    if (!drags_work_) {
      ADD_FAILURE() << "not dragged: an earlier drag of this case went wrong";
      return received_;
    }
    drags_work_ = false;
    const int before = DragsReported();
    const POINT from = Centre(source_window_);
    testing::ChildProcess press;
    const std::string press_command = testing::PressCommand(from);
    if (!press.Start(press_command)) {
      ADD_FAILURE() << press_command;
      return received_;
    }
    if (!testing::WaitUntil([&] { return SourceIsDragging(); }, 10s)) {
      ADD_FAILURE() << "the drag source did not begin its drag after the button went down on it; " << SourceState();
      testing::ChildProcess release;
      if (release.Start(testing::ReleaseCommand())) (void)release.WaitForExit(5s);
      return received_;
    }
    const std::string carry_command = testing::CarryCommand(from, to, held_key);
    testing::ChildProcess carry;
    if (!carry.Start(carry_command)) {
      ADD_FAILURE() << carry_command;
      return received_;
    }
    if (!testing::WaitUntil([&] { return DragsReported() > before; }, 20s)) {
      ADD_FAILURE() << "the drag source never finished its drag; " << SourceState();
      return received_;
    }
    // The drop is answered before DoDragDrop returns in the source, so the event is in by now.
    testing::WaitUntil([] { return false; }, 200ms);
    drags_work_ = true;
    return received_;
  }

  testing::TempDir folder_;
  DropTarget target_{DropTargetSettings{true, true, true, true}};
  bool ole_ = false;
  HWND host_ = nullptr;
  HWND edit_ = nullptr;
  HWND source_window_ = nullptr;
  testing::ChildProcess source_;
  bool drags_work_ = true;
  std::string list_;
  std::string report_;
  std::vector<std::string> received_;
};

// "C:\测试 目录\程序.exe", "C:\文件\说明.txt" in GBK
const std::string kChineseFile = "C:\\\xB2\xE2\xCA\xD4 \xC4\xBF\xC2\xBC\\\xB3\xCC\xD0\xF2.exe";
const std::string kChineseText = "C:\\\xCE\xC4\xBC\xFE\\\xCB\xB5\xC3\xF7.txt";

TEST_F(CrossProcessDragTest, FilesDroppedOnTheTextBoxArriveAsGbkPaths) {
  struct Round {
    std::vector<std::string> paths;
    std::string expected;
  };
  const std::string long_path = "C:\\" + std::string(140, 'd') + "\\\xB3\xCC\xD0\xF2" + std::string(140, 'f') + ".exe";
  const std::vector<Round> rounds = {
      {{kChineseFile}, kChineseFile},
      {{"C:\\Program Files\\a b.exe", kChineseText, "C:\\windows"},
       "C:\\Program Files\\a b.exe\r\n" + kChineseText + "\r\nC:\\windows\r\n"},
      {{long_path}, long_path},
      {{kChineseFile}, kChineseFile},
      {{"C:\\1.exe", "C:\\2.exe"}, "C:\\1.exe\r\nC:\\2.exe\r\n"},
  };
  for (std::size_t i = 0; i < rounds.size(); ++i) {
    SCOPED_TRACE("drag " + std::to_string(i + 1));
    WriteList(rounds[i].paths);
    EXPECT_EQ(DragTo(Centre(edit_)), std::vector<std::string>{rounds[i].expected});
    // Wine's DoDragDrop hands the target's answer to the source: the drop is never reported
    // as done, so a source offering a move keeps its files.
    EXPECT_NE(LastReport().find("hr=0x80004005"), std::string::npos) << LastReport();
  }
  const std::string report = ReadAll(report_);
  std::printf("drag source report:\n%s", report.c_str());
}

// A number the source wrote into a report line ("effect=1", "hr=0x80004005"); nothing when it
// is missing.
std::optional<unsigned long long> ReportedNumber(const std::string& report, const std::string& name) {
  const std::size_t at = report.find(" " + name + "=");
  if (at == std::string::npos) return std::nullopt;
  return std::strtoull(report.c_str() + at + name.size() + 2, nullptr, 0);
}

std::optional<unsigned long long> Number(DWORD value) { return value; }

// During the drag the effect follows the keys, Shift's move included; the drop itself hands
// back DROPEFFECT_NONE whatever the keys, so that a source which reads only the effect never
// deletes files that were merely read. The names arrive all the same.
TEST_F(CrossProcessDragTest, TheSourceHearsNothingWasTakenWhateverTheKeys) {
  struct Round {
    const char* key;
    DWORD shown;
  };
  const Round rounds[] = {{nullptr, DROPEFFECT_COPY}, {"ctrl", DROPEFFECT_COPY}, {"shift", DROPEFFECT_MOVE}};
  WriteList({kChineseFile});
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.key != nullptr ? round.key : "no key");
    EXPECT_EQ(DragTo(Centre(edit_), round.key), std::vector<std::string>{kChineseFile});
    const std::string report = LastReport();
    EXPECT_EQ(ReportedNumber(report, "shown"), Number(round.shown)) << report;
    EXPECT_EQ(ReportedNumber(report, "effect"), Number(DROPEFFECT_NONE)) << report;
    EXPECT_EQ(ReportedNumber(report, "hr"), Number(static_cast<DWORD>(E_FAIL))) << report;
  }
}

TEST_F(CrossProcessDragTest, ADropBesideTheTextBoxIsNotAccepted) {
  RECT edit{};
  ASSERT_TRUE(GetWindowRect(edit_, &edit));
  WriteList({kChineseFile});
  // Below the text box, inside the host window.
  EXPECT_TRUE(DragTo(POINT{(edit.left + edit.right) / 2, edit.bottom + 40}).empty());
  // And the box still takes the next drop.
  EXPECT_EQ(DragTo(Centre(edit_)), std::vector<std::string>{kChineseFile});
}

TEST_F(CrossProcessDragTest, TheReferenceCountIsBackAfterDragsAndRevoke) {
  WriteList({kChineseFile});
  ASSERT_EQ(DragTo(Centre(edit_)), std::vector<std::string>{kChineseFile});
  target_.Revoke(edit_);
  IDropTarget* object = target_.Target();
  EXPECT_EQ(object->AddRef(), 2u);
  EXPECT_EQ(object->Release(), 1u);
}

}  // namespace
}  // namespace quorvel::ui
