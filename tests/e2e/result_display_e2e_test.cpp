// The finished tool, end to end: the real quorvel.exe started as its own process and driven from
// this one, the way a user would drive it, and read back with Win32 calls.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/e2e/running_tool.h"

namespace quorvel {
namespace {


struct ChosenFile {
  std::string name;  // UTF-8: the test runs in code page 65001, as the program does
  testing::Bytes bytes;
  std::wstring digits;
};

class ChoosingAFile : public RunningTool, public ::testing::WithParamInterface<ChosenFile> {};

TEST_P(ChoosingAFile, ShowsTheAnswerInTitleAndLabel) {
  const ChosenFile& file = GetParam();
  const std::string path = dir_.Write(file.name, file.bytes);

  ChooseInDialog(path.c_str());

  EXPECT_EQ(WmGetTextA(edit_), path);
  EXPECT_EQ(Title(), TitleFor(file.digits.c_str()));
  EXPECT_EQ(Caption(), CaptionFor(file.digits.c_str()));
}

using testing::Truncated;

std::vector<ChosenFile> FilesToChoose() {
  std::vector<ChosenFile> files = {{"program64.exe", testing::Pe32Plus(), L"64"},
                                   {"program32.exe", testing::Pe32(), L"32"}};
  // Names in every script, each a program of either kind.
  for (const testing::ScriptName& script : testing::kNamesInEveryScript) {
    files.push_back({testing::Utf8(script.name), testing::PeOf(script.bitness), std::to_wstring(script.bitness)});
  }
  files.push_back({"readme.txt", testing::BytesOf("just some text, long enough to be read\n"), L"0"});
  files.push_back({"tool.elf", Truncated(testing::BytesOf("\x7f" "ELF\x02\x01\x01"), 400), L"0"});
  files.push_back({"cut.exe", Truncated(testing::Pe32Plus(), 0x80 + 100), L"0"});
  return files;
}

INSTANTIATE_TEST_SUITE_P(Files, ChoosingAFile, ::testing::ValuesIn(FilesToChoose()),
                         [](const ::testing::TestParamInfo<ChosenFile>& param) {
                           return "case" + std::to_string(param.index);
                         });

TEST_F(RunningTool, ARealProgramIsRecognised) {
  const std::string self = testing::WindowsPathOf(testing::ProgramUnderTest());
  ChooseInDialog(self.c_str());
  const wchar_t* digits = sizeof(void*) == 8 ? L"64" : L"32";
  EXPECT_EQ(Title(), TitleFor(digits));
  EXPECT_EQ(Caption(), CaptionFor(digits));
}

TEST_F(RunningTool, CancellingFirstEmptiesTheTextBoxAndShowsZero) {
  SendMessageA(edit_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("typed by hand"));
  ChooseInDialog(nullptr);
  EXPECT_EQ(WmGetTextA(edit_), "");
  EXPECT_EQ(Title(), TitleFor(L"0"));
  EXPECT_EQ(Caption(), CaptionFor(L"0"));
}

TEST_F(RunningTool, CancellingLaterPutsTheLastConfirmedPathBackAndProbesItAgain) {
  const std::string path = dir_.Write("first.exe", testing::Pe32());
  ChooseInDialog(path.c_str());
  ASSERT_EQ(Title(), TitleFor(L"32"));

  // The file changes behind the tool's back; the cancelled click probes it afresh.
  dir_.Write("first.exe", testing::Pe32Plus());
  SendMessageA(edit_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("something else"));
  ChooseInDialog(nullptr);

  EXPECT_EQ(WmGetTextA(edit_), path);
  EXPECT_EQ(Title(), TitleFor(L"64"));
  EXPECT_EQ(Caption(), CaptionFor(L"64"));
}

// A path typed into the box is never probed as typed: the click replaces it first.
TEST_F(RunningTool, ATypedPathIsReplacedNotProbed) {
  const std::string typed = dir_.Write("typed.exe", testing::Pe32Plus());
  const std::string chosen = dir_.Write("chosen.exe", testing::Pe32());
  SendMessageA(edit_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
  ChooseInDialog(chosen.c_str());
  EXPECT_EQ(WmGetTextA(edit_), chosen);
  EXPECT_EQ(Title(), TitleFor(L"32"));
}

TEST_F(RunningTool, TheInitialTextsStayUntilTheFirstAnswer) {
  EXPECT_EQ(Title(), L"Quorvel");
  EXPECT_EQ(Caption(), L"     您的程序为：");
  EXPECT_EQ(WmGetTextA(edit_), "");
}

// WM_CLOSE reaches the main window while the open-file dialog is open: sent, it is handled
// inside the dialog's modal loop at once; posted (as a plain taskkill does), that loop
// dispatches it. Either way the window closes and the process ends as after any close.
class ClosedWhileTheDialogIsOpen : public RunningTool, public ::testing::WithParamInterface<bool> {
 protected:
  ClosedWhileTheDialogIsOpen() : RunningTool(Started::Checked) {}
};

TEST_P(ClosedWhileTheDialogIsOpen, TheToolEndsAsAfterAnyClose) {
  const bool sent = GetParam();
  // Posted: the click opens a modal dialog, and a sent message would wait for it.
  PostMessageA(button_, BM_CLICK, 0, 0);
  ASSERT_NE(e2e::WaitForOpenDialog(windows_), nullptr) << "the button opened no dialog";
  if (sent) {
    DWORD_PTR answer = 0;
    EXPECT_NE(SendMessageTimeoutA(main_, WM_CLOSE, 0, 0, SMTO_NORMAL, 10000, &answer), 0)
        << "the window did not answer the close";
  } else {
    PostMessageA(main_, WM_CLOSE, 0, 0);
  }
  CheckedEnd();
}

INSTANTIATE_TEST_SUITE_P(Close, ClosedWhileTheDialogIsOpen, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "Sent" : "Posted");
                         });
// Real programs named in every script, chosen in the real dialog.
TEST_F(RunningTool, RealProgramsNamedInEveryScript) {
  for (const testing::ScriptName& program : testing::kNamesInEveryScript) {
    const testing::Bytes bytes = RealProgram(program.bitness);
    ASSERT_GT(bytes.size(), 4096u) << "no real program to copy";
    const std::string path = dir_.Write(testing::Utf8(program.name), bytes);
    ChooseInDialog(path.c_str());
    EXPECT_EQ(WmGetTextA(edit_), path);
    EXPECT_EQ(Title(), TitleFor(program.bitness)) << path;
    EXPECT_EQ(Caption(), CaptionFor(program.bitness)) << path;
  }
}

// The test itself runs in code page 65001, as the program does; a program without the manifest
// runs in the system's. Reading the texts with GetWindowTextA it gets them in its own code page:
// exactly the GBK bytes on a Chinese system, '?' for the Chinese characters on a Western one.
TEST_F(RunningTool, AnAnsiReaderGetsTheTextsInTheSystemsCodePage) {
  ASSERT_EQ(GetACP(), static_cast<UINT>(CP_UTF8)) << "the test program carries the program's manifest";
  const std::string path = dir_.Write("program32.exe", testing::Pe32());
  ChooseInDialog(path.c_str());
  ASSERT_EQ(Title(), TitleFor(L"32"));

  const std::string out = dir_.path().string() + "\\texts.txt";
  ChildProcess reader;
  ASSERT_TRUE(reader.Start("\"" + testing::WindowsPathOf(QUORVEL_READ_TEXTS_EXE) + "\" \"" + out + "\""));
  ASSERT_EQ(reader.WaitForExit(), 0u);
  const testing::Bytes read = testing::TempDir::Read(out);
  const std::string texts(read.begin(), read.end());

  char locale[64] = {};
  GetEnvironmentVariableA("LC_ALL", locale, sizeof locale);
  if (std::string(locale).rfind("zh_CN", 0) == 0) {
    EXPECT_EQ(texts, testing::GbkTitleFor("32") + "\n" + testing::GbkCaptionFor("32"));
  } else if (std::string(locale).rfind("en_US", 0) == 0) {
    // The system's best fit makes the full-width colon an ASCII one; the rest has no likeness.
    EXPECT_EQ(texts, "?????:32???\n  ?????:32???");
  } else {
    GTEST_SKIP() << "no expectation for the locale \"" << locale << "\"";
  }
}

// A path of Chinese characters close to MAX_PATH UTF-16 units: 693 bytes in UTF-8, more than
// twice the 260 bytes the dialog's buffer once had. Chosen in the real dialog, it is shown whole
// and probed.
TEST_F(RunningTool, ALongChinesePathChosenInTheDialogIsShownWholeAndAnswered) {
  std::string folder = dir_.path().string();
  const std::size_t base_units = folder.size();  // the temporary folder's path is ASCII
  std::size_t units = base_units;
  // Folders of 14 characters each, until the next one would pass 240 units.
  while (units + 15 + 7 < 252) {
    folder += "\\";
    for (int i = 0; i < 14; ++i) folder += testing::Utf8(u8"程");
    units += 15;
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;
  }
  const std::string name = testing::Utf8(u8"长路径.exe");
  const std::string path = folder + "\\" + name;
  const std::size_t path_units = units + 1 + 7;
  ASSERT_GE(path_units, 240u);
  ASSERT_LT(path_units, static_cast<std::size_t>(MAX_PATH));
  ASSERT_GT(path.size(), 2u * MAX_PATH) << "longer than a GBK buffer could hold, too";
  {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    const testing::Bytes bytes = testing::Pe32Plus();
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
  }

  ChooseInDialog(path.c_str());

  EXPECT_EQ(WmGetTextA(edit_), path);
  EXPECT_EQ(Title(), TitleFor(L"64"));
  EXPECT_EQ(Caption(), CaptionFor(L"64"));
}

}  // namespace
}  // namespace quorvel
