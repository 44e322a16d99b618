// Texts made into code pages: the program's own texts, file names, and the buffer sizes that
// follow from the code page.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <string_view>

#include "common/code_page.h"
#include "common/program_texts.h"
#include "tests/support/expected_texts.h"

namespace quorvel::ui {
namespace {

using testing::Utf8;

struct Conversion {
  const wchar_t* text;
  UINT code_page;
  std::string bytes;
};

void PrintTo(const Conversion& c, std::ostream* out) { *out << "code page " << c.code_page; }

class TextInCodePageTest : public ::testing::TestWithParam<Conversion> {};

TEST_P(TextInCodePageTest, GivesExactlyTheseBytes) {
  EXPECT_EQ(TextInCodePage(GetParam().text, GetParam().code_page), GetParam().bytes);
}

// 12345 is no code page the system knows.
INSTANTIATE_TEST_SUITE_P(
    Table, TextInCodePageTest,
    ::testing::Values(
        Conversion{L"您的程序为：", 936, "\xC4\xFA\xB5\xC4\xB3\xCC\xD0\xF2\xCE\xAA\xA3\xBA"},
        Conversion{L"您的程序为：", CP_UTF8, Utf8(u8"您的程序为：")},
        // A Western code page lacks every character: one '?' each, the full-width colon too,
        // never a look-alike ASCII colon.
        Conversion{L"您的程序为：", 1252, "??????"},
        Conversion{L"您的程序为：", 12345, "??????"},
        Conversion{L"  您的程序为：64位程序", 1252, "  ??????64???"},
        // An emoji is two UTF-16 units, so two '?'.
        Conversion{L"한국어 😀.exe", 936, "??? ??.exe"},
        Conversion{L"한국어 😀.exe", CP_UTF8, Utf8(u8"한국어 😀.exe")},
        Conversion{L"한국어 😀.exe", 12345, "??? ??.exe"},
        Conversion{L"Straße ø ő.exe", 1252, "Stra\xDF" "e \xF8 ?.exe"},
        Conversion{L"Straße ø ő.exe", CP_UTF8, Utf8(u8"Straße ø ő.exe")},
        Conversion{L"中文.exe", 936, "\xD6\xD0\xCE\xC4.exe"},
        Conversion{L"中文.exe", 1252, "??.exe"},
        Conversion{L"", 936, ""},
        Conversion{L"", 12345, ""}));

// Every text of the program, in GBK exactly as a Chinese system that ignores the manifest shows
// it, and in UTF-8 where the manifest is honoured.
TEST(ProgramTexts, UnderGbkTheyAreTheseBytes) {
  const ProgramTexts texts = MakeProgramTexts(936);
  EXPECT_EQ(texts.instruction,
            " \xBF\xC9\xD2\xD4\xCD\xCF\xC8\xEB\xB3\xCC\xD0\xF2\xB5\xBD\xCE\xC4\xB1\xBE\xBF\xF2"
            "\xA3\xAC\xD2\xB2\xBF\xC9\xD2\xD4\xD1\xA1\xD4\xF1\xCE\xC4\xBC\xFE");
  EXPECT_EQ(texts.first_result, "     \xC4\xFA\xB5\xC4\xB3\xCC\xD0\xF2\xCE\xAA\xA3\xBA");
  EXPECT_EQ(texts.choose_file, "\xD1\xA1\xD4\xF1\xCE\xC4\xBC\xFE");
  EXPECT_EQ(texts.title_prefix, testing::kGbkTitlePrefix);
  EXPECT_EQ(texts.caption_prefix, "  " + std::string(testing::kGbkTitlePrefix));
  EXPECT_EQ(texts.suffix, testing::kGbkSuffix);
  EXPECT_EQ(texts.load_failure, "\xCE\xDE\xB7\xA8\xBC\xD3\xD4\xD8\xD6\xF7\xB4\xB0\xBF\xDA\xA1\xA3");
  EXPECT_EQ(texts.透明标签2, "\xCD\xB8\xC3\xF7\xB1\xEA\xC7\xA9" "2");
  EXPECT_EQ(texts.拖放对象, "\xCD\xCF\xB7\xC5\xB6\xD4\xCF\xF3");
  EXPECT_EQ(texts.透明标签1, "\xCD\xB8\xC3\xF7\xB1\xEA\xC7\xA9" "1");
  EXPECT_EQ(texts.编辑框1, "\xB1\xE0\xBC\xAD\xBF\xF2" "1");
  EXPECT_EQ(texts.通用对话框1, "\xCD\xA8\xD3\xC3\xB6\xD4\xBB\xB0\xBF\xF2" "1");
  EXPECT_EQ(texts.按钮1, "\xB0\xB4\xC5\xA5" "1");
}

TEST(ProgramTexts, UnderUtf8TheyAreUtf8) {
  const ProgramTexts texts = MakeProgramTexts(CP_UTF8);
  EXPECT_EQ(texts.instruction, Utf8(u8" 可以拖入程序到文本框，也可以选择文件"));
  EXPECT_EQ(texts.first_result, Utf8(u8"     您的程序为："));
  EXPECT_EQ(texts.choose_file, Utf8(u8"选择文件"));
  EXPECT_EQ(texts.title_prefix, Utf8(u8"您的程序为："));
  EXPECT_EQ(texts.caption_prefix, Utf8(u8"  您的程序为："));
  EXPECT_EQ(texts.suffix, Utf8(u8"位程序"));
  EXPECT_EQ(texts.load_failure, Utf8(u8"无法加载主窗口。"));
  EXPECT_EQ(texts.按钮1, Utf8(u8"按钮1"));
}

// A code page without the characters: a defined text of the same shape, spaces and digits kept.
TEST(ProgramTexts, UnderAWesternCodePageEveryChineseCharacterIsAQuestionMark) {
  const ProgramTexts texts = MakeProgramTexts(1252);
  EXPECT_EQ(texts.first_result, "     ??????");
  EXPECT_EQ(texts.caption_prefix, "  ??????");
  EXPECT_EQ(texts.suffix, "???");
  EXPECT_EQ(texts.按钮1, "??1");
}

// The texts the program uses are those of its own code page: this test program has no manifest,
// so that is the system's.
TEST(ProgramTexts, TheProgramsOwnAreThoseOfTheProcessCodePage) {
  const ProgramTexts own = MakeProgramTexts(GetACP());
  EXPECT_EQ(Texts().title_prefix, own.title_prefix);
  EXPECT_EQ(Texts().instruction, own.instruction);
  EXPECT_EQ(&Texts(), &Texts()) << "made once, for the whole run";
}

TEST(ConvertCodePage, AnsiBytesOfOneCodePageInAnother) {
  struct Case {
    std::string bytes;
    UINT from;
    UINT to;
    std::string converted;
  };
  const Case cases[] = {
      {"C:\\\xD6\xD0\xCE\xC4\\\xB3\xCC\xD0\xF2.exe", 936, CP_UTF8, Utf8(u8"C:\\中文\\程序.exe")},
      {"C:\\Stra\xDF" "e \xF8.exe", 1252, CP_UTF8, Utf8(u8"C:\\Straße ø.exe")},
      {Utf8(u8"C:\\中文\\Straße.exe"), CP_UTF8, 936, "C:\\\xD6\xD0\xCE\xC4\\Stra?e.exe"},
      {"C:\\plain.exe", 12345, CP_UTF8, "C:\\plain.exe"},
      {"", 936, CP_UTF8, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ConvertCodePage(c.bytes, c.from, c.to), c.converted) << c.bytes;
}

TEST(BytesForUnits, WhatMaxPathUnitsNeed) {
  EXPECT_EQ(BytesForUnits(MAX_PATH, CP_UTF8), 780u);
  EXPECT_EQ(BytesForUnits(MAX_PATH, 936), 520u);
  EXPECT_EQ(BytesForUnits(MAX_PATH, 1252), 260u);
  EXPECT_EQ(BytesForUnits(MAX_PATH), BytesForUnits(MAX_PATH, GetACP()));
}

// Without the manifest a program runs in the system's code page, the one the locale gives: 936
// under a Chinese locale, 1252 under a Western one.
TEST(SystemAnsiCodePage, IsTheCodePageOfAProgramWithoutTheManifest) {
  EXPECT_EQ(SystemAnsiCodePage(), GetACP());
  EXPECT_NE(SystemAnsiCodePage(), static_cast<UINT>(CP_UTF8));
}

}  // namespace
}  // namespace quorvel::ui
