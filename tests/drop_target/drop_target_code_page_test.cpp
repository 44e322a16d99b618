// The paths a drop delivers, in the process's code page: this test program carries the program's
// manifest and so runs in code page 65001, as the program does. A wide list (the shell's) comes
// out as UTF-8; an ANSI list is read in the code page of the program that sent it, the system's.
#include "ui/drop_target/drop_target.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/code_page.h"
#include "tests/support/expected_texts.h"
#include "tests/drop_target/test_data_object.h"

namespace quorvel::ui {
namespace {

using namespace std::string_literals;
using testing::DropFilesBlock;
using testing::TestDataObject;
using testing::Utf8;
using testing::WideDropFilesBlock;

constexpr POINTL kPoint{10, 10};

// One drop of the block; the text FilesReceived carried.
std::string Dropped(DropTarget& target, const std::string& block) {
  std::vector<std::string> received;
  target.SetHandler(DropTarget::FilesReceived, [&received](const char* text) { received.emplace_back(text); });
  TestDataObject data;
  data.Offer(CF_HDROP, block);
  DWORD effect = DROPEFFECT_COPY;
  EXPECT_EQ(target.Target()->DragEnter(&data, 0, kPoint, &effect), S_OK);
  effect = DROPEFFECT_COPY;
  EXPECT_EQ(target.Target()->Drop(&data, 0, kPoint, &effect), E_FAIL);
  EXPECT_EQ(received.size(), 1u);
  return received.empty() ? std::string() : received.front();
}

TEST(DropInUtf8, TheProcessRunsInUtf8AndAnsiListsAreReadInTheSystemsCodePage) {
  ASSERT_EQ(GetACP(), static_cast<UINT>(CP_UTF8)) << "the test program carries the program's manifest";
  DropTarget target(DropTargetSettings{true, true, true, true});
  EXPECT_EQ(target.AnsiListCodePage(), SystemAnsiCodePage());
  EXPECT_NE(target.AnsiListCodePage(), static_cast<UINT>(CP_UTF8));
}

struct ListCase {
  const char* name;
  UINT sender_code_page;  // the code page of the program that sent an ANSI list
  std::string block;
  std::string delivered;
};

class DeliveredInUtf8 : public ::testing::TestWithParam<ListCase> {};

TEST_P(DeliveredInUtf8, AsTheProgramsOwnText) {
  DropTarget target(DropTargetSettings{false, false, false, true});
  target.SetAnsiListCodePage(GetParam().sender_code_page);
  EXPECT_EQ(Dropped(target, GetParam().block), GetParam().delivered);
}

std::wstring LongChinesePath() {
  std::wstring path = L"C:";
  for (int folder = 0; folder < 16; ++folder) path += L"\\程序程序程序程序程序程序程序";
  return path + L"\\长路径.exe";  // 249 UTF-16 units, 733 bytes in UTF-8
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeliveredInUtf8,
    ::testing::Values(
        ListCase{"WideKorean", 936, WideDropFilesBlock({L"C:\\한국어\\프로그램.exe"}), Utf8(u8"C:\\한국어\\프로그램.exe")},
        ListCase{"WideEmojiSurrogatePair", 936, WideDropFilesBlock({L"C:\\smile 😀.exe"}), Utf8(u8"C:\\smile 😀.exe")},
        ListCase{"WideLatinOutsideGbk", 1252, WideDropFilesBlock({L"C:\\Straße ø ő.exe"}), Utf8(u8"C:\\Straße ø ő.exe")},
        ListCase{"WideChineseAndAMix", 936, WideDropFilesBlock({L"C:\\中文.exe", L"C:\\中 한 ß 😀.exe"}),
                 Utf8(u8"C:\\中文.exe\r\nC:\\中 한 ß 😀.exe\r\n")},
        // Three bytes a character: a path near MAX_PATH units is far longer in bytes.
        ListCase{"WideLongChinesePathWhole", 936, WideDropFilesBlock({LongChinesePath()}),
                 TextInCodePage(LongChinesePath(), CP_UTF8)},
        // "C:\测试\程序.exe" from a program in code page 936.
        ListCase{"AnsiFromGbk", 936, DropFilesBlock({"C:\\\xB2\xE2\xCA\xD4\\\xB3\xCC\xD0\xF2.exe"}),
                 Utf8(u8"C:\\测试\\程序.exe")},
        // "C:\Straße ø.exe" from a program in code page 1252.
        ListCase{"AnsiFromWestern", 1252, DropFilesBlock({"C:\\Stra\xDF" "e \xF8.exe", "C:\\b.exe"}),
                 Utf8(u8"C:\\Straße ø.exe\r\nC:\\b.exe\r\n")},
        // A program that runs in UTF-8 itself sends its bytes as they are.
        ListCase{"AnsiFromUtf8", CP_UTF8, DropFilesBlock({Utf8(u8"C:\\한국어.exe")}), Utf8(u8"C:\\한국어.exe")},
        ListCase{"NoFile", 936, DropFilesBlock({}), ""}),
    [](const ::testing::TestParamInfo<ListCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace quorvel::ui
