// Real drags onto the real quorvel.exe: drag_source.exe, a process of its own, starts an OLE drag
// of files, and xdotool moves the X pointer from its window onto quorvel's text box (or beside
// it) and releases the button there. Runs under Wine on an X display, with the Wine desktop at
// the X root's origin so that window rectangles are X root coordinates.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/code_page.h"
#include "tests/e2e/running_tool.h"
#include "tests/support/x_pointer.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

using testing::Centre;

std::size_t LinesIn(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

class DraggingOntoTheTool : public RunningTool {
 protected:
  explicit DraggingOntoTheTool(Started how = Started::Plainly) : RunningTool(how) {}
  // Like the shell, the drag source offers a wide file list, unless the test says otherwise.
  virtual bool WideList() const { return true; }

  void SetUp() override {
    const std::string why_not = testing::WhyNoRealDrag();
    if (!why_not.empty()) GTEST_SKIP() << why_not;
    RunningTool::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    list_ = dir_.path().string() + "\\drag-list.txt";
    report_ = dir_.path().string() + "\\drag-report.txt";
    WriteList({});
    // Left of the centred main window, clear of it. The source deletes what it hears was moved.
    const std::string command = "\"" + testing::WindowsPathOf(QUORVEL_DRAG_SOURCE_EXE) + "\" \"" + list_ + "\" \"" +
                                report_ + "\" 300 400 240 160" + (WideList() ? " wide " : " ") + SourceOptions();
    ASSERT_TRUE(source_.Start(command)) << command;
    source_window_ = source_.WaitForWindow("QuorvelDragSource");
    ASSERT_NE(source_window_, nullptr) << "the drag source's window did not appear";
    testing::WaitUntil([] { return false; }, 300ms);  // let both windows settle on the desktop
  }

  // More arguments for the drag source (see drag_source.cpp).
  // By default the source deletes what it hears was moved.
  virtual std::string SourceOptions() const { return "delete-moved"; }

  // The drag source's report of its last drag.
  std::string LastReport() const {
    std::ifstream in(report_, std::ios::binary);
    std::string line, last;
    while (std::getline(in, line)) last = line;
    return last;
  }

  void WriteList(const std::vector<std::string>& paths) {
    std::ofstream out(list_, std::ios::binary | std::ios::trunc);
    for (const std::string& path : paths) out << path << '\n';
  }

  // Presses the button on the source and waits until the source is in its drag (a slow source
  // would otherwise begin it after the pointer has left, and wait for the pointer for ever);
  // moves in six steps onto `to` and releases it there, with `held_key` held meanwhile; returns
  // once the source reports that its drag has ended, when quorvel has answered the drop.
  void DragTo(const std::vector<std::string>& paths, POINT to, const char* held_key = nullptr) {
    WriteList(paths);
    const std::size_t before = LinesIn(report_);
    const POINT from = Centre(source_window_);
    testing::ChildProcess press;
    ASSERT_TRUE(press.Start(testing::PressCommand(from))) << testing::PressCommand(from);
    if (!testing::WaitUntil([&] { return testing::ThreadHoldsCapture(source_window_); }, 10s)) {
      testing::ChildProcess release;
      if (release.Start(testing::ReleaseCommand())) (void)release.WaitForExit(5s);
      FAIL() << "the drag source did not begin its drag after the button went down on it ("
             << (source_.WaitForExit(0ms) == STILL_ACTIVE ? "it runs" : "it has ended") << ")";
    }
    const std::string command = testing::CarryCommand(from, to, held_key);
    testing::ChildProcess xdotool;
    ASSERT_TRUE(xdotool.Start(command)) << command;
    ASSERT_TRUE(testing::WaitUntil([&] { return LinesIn(report_) > before; }, 20s))
        << "the drag source never finished its drag";
    SendMessageA(main_, WM_NULL, 0, 0);  // quorvel has finished handling the drop
  }

  std::string list_;
  std::string report_;
  testing::ChildProcess source_;
  HWND source_window_ = nullptr;
};

TEST_F(DraggingOntoTheTool, OneFileShowsItsPathAndItsAnswer) {
  const std::string program = dir_.Write(testing::Utf8(u8"程序.exe"), testing::Pe32Plus());
  DragTo({program}, Centre(edit_));
  EXPECT_EQ(WmGetTextA(edit_), program);
  EXPECT_EQ(Title(), TitleFor(L"64"));
  EXPECT_EQ(Caption(), CaptionFor(L"64"));

  const std::string other = dir_.Write("other.exe", testing::Pe32());
  DragTo({other}, Centre(edit_));
  EXPECT_EQ(WmGetTextA(edit_), other);
  EXPECT_EQ(Title(), TitleFor(L"32"));
}

// The last line the drag source wrote: "done N hr=0x... effect=E shown=S".
std::string LastLine(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  std::string last;
  while (std::getline(in, line)) {
    if (!line.empty()) last = line;
  }
  return last;
}

// Shift shows the move cursor over the text box, Ctrl and no key the copy cursor; whatever the
// keys, the source learns at the drop that nothing was taken, and the path is shown all the same.
TEST_F(DraggingOntoTheTool, TheSourceHearsNothingWasTakenWhateverTheKeys) {
  const std::string program = dir_.Write("moved.exe", testing::Pe32Plus());
  struct Round {
    const char* key;
    const char* shown;
  };
  for (const Round round : {Round{nullptr, "shown=1"}, Round{"ctrl", "shown=1"}, Round{"shift", "shown=2"}}) {
    SCOPED_TRACE(round.key != nullptr ? round.key : "no key");
    SendMessageA(edit_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
    DragTo({program}, Centre(edit_), round.key);
    EXPECT_EQ(WmGetTextA(edit_), program);
    EXPECT_EQ(Title(), TitleFor(L"64"));
    const std::string report = LastLine(report_);
    EXPECT_NE(report.find(" hr=0x80004005 effect=0 "), std::string::npos) << report;
    EXPECT_NE(report.find(round.shown), std::string::npos) << report;
    EXPECT_NE(GetFileAttributesA(program.c_str()), INVALID_FILE_ATTRIBUTES) << "the source deleted the file";
  }
}

TEST_F(DraggingOntoTheTool, AFolderShowsZero) {
  const std::string folder = dir_.path().string();
  DragTo({folder}, Centre(edit_));
  EXPECT_EQ(WmGetTextA(edit_), folder);
  EXPECT_EQ(Title(), TitleFor(L"0"));
  EXPECT_EQ(Caption(), CaptionFor(L"0"));
}

TEST_F(DraggingOntoTheTool, ThreeFilesShowEachPathWithALineBreakAndZero) {
  const std::string a = dir_.Write("a.exe", testing::Pe32Plus());
  const std::string b = dir_.Write("b.exe", testing::Pe32());
  const std::string c = dir_.Write("c.exe", testing::Pe32Plus());
  DragTo({a, b, c}, Centre(edit_));
  EXPECT_EQ(WmGetTextA(edit_), a + "\r\n" + b + "\r\n" + c + "\r\n");
  EXPECT_EQ(Title(), TitleFor(L"0"));
  EXPECT_EQ(Caption(), CaptionFor(L"0"));
}

TEST_F(DraggingOntoTheTool, ADropBesideTheTextBoxIsNotAccepted) {
  const std::string program = dir_.Write("beside.exe", testing::Pe32Plus());
  for (HWND beside : {label_, button_}) {
    DragTo({program}, Centre(beside));
    EXPECT_EQ(WmGetTextA(edit_), "");
    EXPECT_EQ(Title(), L"Quorvel");
  }
  // The text box itself still takes the next drop.
  DragTo({program}, Centre(edit_));
  EXPECT_EQ(Title(), TitleFor(L"64"));
}

// Every name, dropped in a wide list as the shell sends it, gets its right answer.
TEST_F(DraggingOntoTheTool, NamesInEveryScriptInAWideList) {
  for (const testing::ScriptName& program : testing::kNamesInEveryScript) {
    const std::string path = dir_.Write(testing::Utf8(program.name), RealProgram(program.bitness));
    DragTo({path}, Centre(edit_));
    EXPECT_EQ(WmGetTextA(edit_), path);
    EXPECT_EQ(Title(), TitleFor(program.bitness)) << path;
    EXPECT_EQ(Caption(), CaptionFor(program.bitness)) << path;
  }
}

// A program without the manifest, which runs in the system's code page (936 on a Chinese system,
// 1252 on a Western one), offers its file list in the ANSI form, in that code page. Every name
// that code page can hold arrives whole and gets its right answer.
class DraggingAnAnsiList : public DraggingOntoTheTool {
 protected:
  bool WideList() const override { return false; }
};

TEST_F(DraggingAnAnsiList, NamesTheSystemsCodePageHolds) {
  const UINT system = ui::SystemAnsiCodePage();
  ASSERT_NE(system, static_cast<UINT>(CP_UTF8));
  int dropped = 0;
  for (const testing::ScriptName& program : testing::kNamesInEveryScript) {
    const std::string path = dir_.Write(testing::Utf8(program.name), RealProgram(program.bitness));
    // The path as the other program holds it; a name its code page lacks it cannot offer.
    const std::string ansi = ui::ConvertCodePage(path, CP_UTF8, system);
    if (ui::ConvertCodePage(ansi, system, CP_UTF8) != path) continue;
    ++dropped;
    DragTo({ansi}, Centre(edit_));
    EXPECT_EQ(WmGetTextA(edit_), path) << "code page " << system;
    EXPECT_EQ(Title(), TitleFor(program.bitness)) << path;
    EXPECT_EQ(Caption(), CaptionFor(program.bitness)) << path;
  }
  EXPECT_GE(dropped, 1) << "no name the code page " << system << " holds";
}

// A path whose reads never return: the server end of a pipe that never writes, or a serial
// port with nothing attached. Kept open by the test until it ends.
struct SilentPath {
  std::string path;
  std::string why_not;  // set when this machine has no such path: the case is skipped
};

class SilentPathMaker {
 public:
  SilentPathMaker() = default;
  SilentPathMaker(const SilentPathMaker&) = delete;
  SilentPathMaker& operator=(const SilentPathMaker&) = delete;
  ~SilentPathMaker() {
    if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
  }

  SilentPath Make(const std::string& kind) {
    if (kind == "pipe") {
      const std::string name = "\\\\.\\pipe\\quorvel-silent-" + std::to_string(GetCurrentProcessId());
      pipe_ = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0, 0, nullptr);
      return {name, pipe_ == INVALID_HANDLE_VALUE ? "no named pipe could be made" : ""};
    }
    const std::string port = "\\\\.\\COM1";
    HANDLE probe = CreateFileA(port.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return {port, "this machine has no serial port COM1 to open"};
    CloseHandle(probe);
    return {port, ""};
  }

 private:
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
};

class DroppingASilentPath : public DraggingOntoTheTool, public ::testing::WithParamInterface<const char*> {};

// Such a path is answered with 0 at once: the drop is answered, so the drag source is released,
// and the window goes on answering messages.
TEST_P(DroppingASilentPath, ShowsZeroAndTheWindowGoesOn) {
  SilentPathMaker maker;
  const SilentPath silent = maker.Make(GetParam());
  if (!silent.why_not.empty()) GTEST_SKIP() << silent.why_not;

  const auto start = std::chrono::steady_clock::now();
  DragTo({silent.path}, Centre(edit_));
  if (HasFatalFailure()) return;
  const auto taken = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::printf("the drag of %s, about 2 s of pointer moves included, took %lld ms\n", silent.path.c_str(),
              static_cast<long long>(taken.count()));

  DWORD_PTR answer = 0;
  EXPECT_NE(SendMessageTimeoutA(main_, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer), 0)
      << "the window stopped answering messages";
  EXPECT_EQ(WmGetTextA(edit_), silent.path);
  EXPECT_EQ(Title(), TitleFor(L"0"));
  EXPECT_EQ(Caption(), CaptionFor(L"0"));
}

INSTANTIATE_TEST_SUITE_P(Paths, DroppingASilentPath, ::testing::Values("pipe", "serial"),
                         [](const ::testing::TestParamInfo<const char*>& param) { return std::string(param.param); });

struct CloseInCall {
  const char* name;
  const char* call;  // the drag source's CALL argument
  // What DoDragDrop must tell the source, or null. A close inside Drop leaves Drop's answer as
  // it was: E_FAIL and no effect, not a call cut off on its way back.
  const char* answer;
};

// The drag source sends WM_CLOSE to the main window from inside one of its data calls, while
// quorvel waits for the answer inside DragEnter or Drop.
class ClosedFromInsideADataCall : public DraggingOntoTheTool, public ::testing::WithParamInterface<CloseInCall> {
 protected:
  ClosedFromInsideADataCall() : DraggingOntoTheTool(Started::Checked) {}
  std::string SourceOptions() const override {
    return std::string(GetParam().call) + " " + std::to_string(reinterpret_cast<INT_PTR>(main_));
  }
};

TEST_P(ClosedFromInsideADataCall, TheToolEndsAsAfterAnyClose) {
  const std::string program = dir_.Write("dropped.exe", testing::Pe32Plus());
  DragTo({program}, Centre(edit_));
  if (HasFatalFailure()) return;
  EXPECT_NE(LastReport().find("closed=1"), std::string::npos) << "the drag source's report: " << LastReport();
  if (GetParam().answer != nullptr) {
    EXPECT_NE(LastReport().find(GetParam().answer), std::string::npos) << "the drag source's report: " << LastReport();
  }
  std::printf("the drag source's report: %s\n", LastReport().c_str());
  CheckedEnd();
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ClosedFromInsideADataCall,
    // Closed in DragEnter, the window is gone before the drop: the source drops on nothing.
    ::testing::Values(CloseInCall{"QueryGetDataInDragEnter", "QueryGetData", nullptr},
                      CloseInCall{"FirstGetDataInDrop", "GetData", " hr=0x80004005 effect=0 "},
                      CloseInCall{"GetDataOfTheFilesInDrop", "GetData:15", " hr=0x80004005 effect=0 "}),  // CF_HDROP
    [](const ::testing::TestParamInfo<CloseInCall>& param) { return std::string(param.param.name); });
#ifndef _WIN64
// The prefix's own notepads: a 64-bit program in System32 and a 32-bit one in SysWOW64. A 32-bit
// quorvel.exe sees System32 redirected to SysWOW64 unless it turns that off around its open: a
// missing mend answers 32 for System32. Only the x86 build is such a process. Dropped and chosen
// in turn, each answer differs from the one before, so a stale answer cannot pass; one start of
// the tool serves all.
struct SystemProgramStep {
  bool dropped;  // dropped onto the text box, or else chosen in the dialog
  const char* path;
  const wchar_t* digits;
};

constexpr SystemProgramStep kSystemProgramSteps[] = {
    {true, "C:\\windows\\system32\\notepad.exe", L"64"},
    {false, "C:\\windows\\syswow64\\notepad.exe", L"32"},
    {false, "C:\\windows\\system32\\notepad.exe", L"64"},
    {true, "C:\\windows\\syswow64\\notepad.exe", L"32"},
};

// The same by drops alone: under emulation the open-file dialog is run natively only, and this
// case keeps the redirection checked there.
constexpr SystemProgramStep kSystemProgramsDropped[] = {
    {true, "C:\\windows\\system32\\notepad.exe", L"64"},
    {true, "C:\\windows\\syswow64\\notepad.exe", L"32"},
    {true, "C:\\windows\\system32\\notepad.exe", L"64"},
};

class SystemProgramsOntoTheTool : public DraggingOntoTheTool {
 protected:
  template <std::size_t N>
  void Walk(const SystemProgramStep (&steps)[N]) {
    for (const SystemProgramStep& step : steps) {
      SCOPED_TRACE(std::string(step.dropped ? "dropped " : "chosen ") + step.path);
      if (step.dropped) {
        DragTo({step.path}, Centre(edit_));
      } else {
        ChooseInDialog(step.path);
      }
      EXPECT_EQ(WmGetTextA(edit_), step.path);
      EXPECT_EQ(Title(), TitleFor(step.digits));
      EXPECT_EQ(Caption(), CaptionFor(step.digits));
    }
    // Closing is checked as after every test here: the process ends with exit code 0.
  }
};

TEST_F(SystemProgramsOntoTheTool, AnswerForTheFolderTheirPathNames) { Walk(kSystemProgramSteps); }

TEST_F(SystemProgramsOntoTheTool, DroppedAnswerForTheFolderTheirPathNames) { Walk(kSystemProgramsDropped); }
#endif

}  // namespace
}  // namespace quorvel
