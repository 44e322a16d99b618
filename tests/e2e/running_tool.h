// One running quorvel.exe, started by the test and driven from the test's own process.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <string_view>

#include "tests/e2e/checked_tool.h"
#include "tests/support/expected_texts.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/window_description.h"
#include "tests/support/pe_fixtures.h"
#include "tests/support/program_under_test.h"
#include "tests/support/script_names.h"
#include "tests/support/temp_dir.h"
#include "ui/events/texts.h"
#include "tests/e2e/tool_driver.h"
#include "tests/support/win32_process.h"
#include "tests/support/window_text.h"

namespace quorvel {

using testing::ChildProcess;
using testing::WmGetTextA;
using testing::WaitUntil;

// The texts as another program reads them in UTF-16, whatever its code page or the program's.
inline std::wstring TitleFor(const wchar_t* digits) { return testing::WideTitleFor(digits); }
inline std::wstring CaptionFor(const wchar_t* digits) { return testing::WideCaptionFor(digits); }

inline std::wstring TitleFor(int bitness) { return TitleFor(std::to_wstring(bitness).c_str()); }
inline std::wstring CaptionFor(int bitness) { return CaptionFor(std::to_wstring(bitness).c_str()); }

// The bytes of a real program of either kind: the quorvel.exe under test for its own kind, the
// system's notepad for the other (syswow64 holds the 32-bit one; sysnative, from a 32-bit
// process, the 64-bit one).
inline testing::Bytes RealProgram(int bitness) {
  const bool pe32_plus = bitness == 64;
  if (pe32_plus == (sizeof(void*) == 8)) return testing::TempDir::Read(testing::WindowsPathOf(QUORVEL_EXE));
  return testing::TempDir::Read(pe32_plus ? "C:\\windows\\sysnative\\notepad.exe"
                                          : "C:\\windows\\syswow64\\notepad.exe");
}

class RunningTool : public ::testing::Test {
 protected:
  // Checked: with the heap's free checking on and every exception traced (checked_tool.h), for
  // the tests that end with CheckedEnd().
  enum class Started { Plainly, Checked };
  explicit RunningTool(Started how = Started::Plainly) : how_(how) {}

  void SetUp() override {
    if (how_ == Started::Checked) {
      const std::string why_not = e2e::CheckedTool::WhyNot();
      if (!why_not.empty()) GTEST_SKIP() << why_not;
      const std::string trouble = checked_.Start(testing::ProgramUnderTest(), dir_.path().string());
      ASSERT_TRUE(trouble.empty()) << trouble;
      main_ = checked_.WaitForWindow(ui::kMainWindowClass);
      ASSERT_NE(main_, nullptr) << "quorvel.exe showed no main window";
      ASSERT_EQ(checked_.GlobalFlag() & e2e::kHeapChecking, e2e::kHeapChecking)
          << "the heap's free checking is not on in quorvel.exe";
    } else {
      ASSERT_TRUE(tool_.Start("\"" + testing::WindowsPathOf(testing::ProgramUnderTest()) + "\""));
      main_ = tool_.WaitForWindow(ui::kMainWindowClass);
    }
    ASSERT_NE(main_, nullptr) << "quorvel.exe showed no main window";
    windows_ = e2e::ToolWindows::Of(main_);
    ASSERT_TRUE(windows_.complete());
    edit_ = windows_.edit;
    button_ = windows_.button;
    label_ = windows_.label;
  }

  void TearDown() override {
    if (IsWindow(main_)) {
      PostMessageA(main_, WM_CLOSE, 0, 0);
      EXPECT_EQ(WaitForToolExit(), 0u) << "closing the window must end the process with exit code 0";
    }
  }

  DWORD WaitForToolExit() const { return how_ == Started::Checked ? checked_.WaitForExit() : tool_.WaitForExit(); }

  // After a close at an awkward moment: the process ends as after any close, with exit code 0,
  // and no exception was raised in it, not even one that a stub of OLE caught (such as
  // RPC_E_DISCONNECTED, when OLE ends while an answer is still on its way to a drag source).
  void CheckedEnd() {
    ASSERT_EQ(how_, Started::Checked);
    EXPECT_EQ(WaitForToolExit(), 0u) << "quorvel.exe must end with exit code 0 (STILL_ACTIVE: it did not end)";
    EXPECT_TRUE(checked_.Traced()) << "the exception trace of quorvel.exe did not reach its file";
    std::string exceptions;
    for (const std::string& line : checked_.Exceptions()) exceptions += line + "\n";
    EXPECT_EQ(exceptions, "") << "exceptions raised in quorvel.exe";
  }

  // Clicks the button and answers the dialog with the path, or cancels it when the path is null.
  void ChooseInDialog(const char* path) {
    const std::string trouble = e2e::ChooseInDialog(windows_, path);
    ASSERT_TRUE(trouble.empty()) << trouble;
  }

  // The title and the result line as another program reads them: in UTF-16, whatever its code
  // page or the program's.
  std::wstring Title() const { return testing::WindowTextW(main_); }
  std::wstring Caption() const { return testing::WindowTextW(label_); }

  testing::TempDir dir_;
  Started how_;
  ChildProcess tool_;
  e2e::CheckedTool checked_;
  e2e::ToolWindows windows_;
  HWND main_ = nullptr;
  HWND edit_ = nullptr;
  HWND button_ = nullptr;
  HWND label_ = nullptr;
};

}  // namespace quorvel
