// The Windows console build: paths are UTF-8, converted to and from the system's UTF-16; held
// files; JSON converted from an ANSI code page.
#include <gtest/gtest.h>

#include <windows.h>

#include "tests/cli/cli_harness.h"
#include "cli/folder.h"
#include "cli/text.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

bool Gbk() { return GetACP() == 936; }

// In GBK the second byte of 乗 is 0x5C, the backslash; in UTF-8, the form the tool takes paths
// in, no byte of a character beyond ASCII is one.
TEST(CliWin32, SeparatorIsFoundCharacterByCharacter) {
  const std::pair<const char*, bool> cases[] = {
      {"a\\", true},
      {"a/", true},
      {"a", false},
      {"", false},
      {"\xe4\xb9\x97", false},      // 乗
      {"\xe4\xb9\x97\\", true},     // 乗 and a real separator
      {"a\\\xe4\xb9\x97", false},
      {"\xe4\xb8\xad\\", true},     // 中 then a separator
      {"\xf0\x9f\x98\x80/", true},  // an emoji then a separator
  };
  for (const auto& [path, ends] : cases) EXPECT_EQ(cli::EndsWithSeparator(path), ends) << path;
}

TEST(CliWin32, BareDriveGetsNoSeparator) {
  std::string drive = "C:";
  cli::AppendSeparator(drive);
  EXPECT_EQ(drive, "C:");  // "C:\" would be the root, not the drive's current folder
  std::string folder = "C:\\dir";
  cli::AppendSeparator(folder);
  EXPECT_EQ(folder, "C:\\dir\\");
}

struct AnsiJsonCase {
  const char* name;
  std::string bytes;
  std::string json;
};

TEST(CliWin32, JsonConvertsTheAnsiCodePageToUtf8) {
  if (!Gbk()) GTEST_SKIP() << "needs code page 936, has " << GetACP();
  const AnsiJsonCase cases[] = {
      {"chinese", "C:\\\xd6\xd0\xce\xc4.exe", "C:\\\\\xe4\xb8\xad\xe6\x96\x87.exe"},  // C:\中文.exe
      {"trail_byte_0x5c_is_no_backslash", "\x81\x5c" "a", "\xe4\xb9\x97" "a"},          // 乗a
      {"program", "\xb3\xcc\xd0\xf2", "\xe7\xa8\x8b\xe5\xba\x8f"},                      // 程序
      {"escapes_still_apply", "a\tb\"", "a\\tb\\\""},
      {"lead_byte_at_the_end", "a\xd6", "a\\udcd6"},
      {"lead_byte_before_a_space", "\x81 x", "\\udc81 x"},
  };
  for (const AnsiJsonCase& c : cases) {
    std::string json;
    cli::AppendJsonString(json, c.bytes, cli::PathEncoding::kAnsiCodePage);
    EXPECT_EQ(json, "\"" + c.json + "\"") << c.name;
  }
}

// 乗 ends in 0x5C in GBK: the walk must not take it for a separator under any code page.
TEST(CliWin32, FolderWhoseGbkFormEndsIn0x5cIsWalked) {
  testing::TempDir dir;
  const std::string folder = testing::Join(dir.path().string(), "\xe4\xb9\x97");  // 乗
  ASSERT_TRUE(testing::MakeFolder(folder));
  const std::string inner = testing::Join(folder, "\xe7\xa8\x8b\xe5\xba\x8f");  // 程序
  ASSERT_TRUE(testing::MakeFolder(inner));
  ASSERT_TRUE(testing::WriteBytes(testing::Join(inner, "a.exe"), testing::Pe32Plus()));
  ASSERT_TRUE(testing::WriteBytes(testing::Join(folder, "b.exe"), testing::Pe32()));
  const testing::ToolResult result = testing::RunTool({"-r", "--explain", folder});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "32\t" + folder + "\\b.exe\tpe32\n64\t" + inner + "\\a.exe\tpe32+\n");
}

TEST(CliWin32, FileHeldWithoutReadSharingIsInUse) {
  testing::TempDir dir;
  const std::string path = testing::Join(dir.path().string(), "\xe4\xb8\xad\xe6\x96\x87.exe");  // 中文.exe
  ASSERT_TRUE(testing::WriteBytes(path, testing::Pe32Plus()));
  HANDLE held = CreateFileW(cli::WideFromUtf8(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const testing::ToolResult result = testing::RunTool({"--explain", "--require", "64", path});
  CloseHandle(held);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "0\t" + path + "\tcannot-open:in-use\n");
  EXPECT_EQ(testing::RunTool({"--explain", "--require", "64", path}).out, "64\t" + path + "\tpe32+\n");
}

struct StatusCase {
  const char* name;
  unsigned long status;  // an NTSTATUS, as NtCreateFile answers a walk's relative open
  probe::OpenFailure failure;
};

// Each status a walk's open relative to its folder may answer names the cause the probe gives a
// path refused with the matching error: a name past the system's limit and a link that cannot be
// resolved (a loop) have their own words in a walk too, not the bare "cannot-open".
TEST(CliWin32, EachRefusedRelativeOpenNamesItsCause) {
  const StatusCase cases[] = {
      {"STATUS_OBJECT_NAME_NOT_FOUND", 0xC0000034, probe::OpenFailure::kNotFound},
      {"STATUS_OBJECT_PATH_NOT_FOUND", 0xC000003A, probe::OpenFailure::kNotFound},
      {"STATUS_OBJECT_NAME_INVALID", 0xC0000033, probe::OpenFailure::kNotFound},
      {"STATUS_NOT_A_DIRECTORY", 0xC0000103, probe::OpenFailure::kNotFound},
      {"STATUS_FILE_IS_A_DIRECTORY", 0xC00000BA, probe::OpenFailure::kFolder},
      {"STATUS_ACCESS_DENIED", 0xC0000022, probe::OpenFailure::kAccessDenied},
      {"STATUS_SHARING_VIOLATION", 0xC0000043, probe::OpenFailure::kInUse},
      {"STATUS_FILE_LOCK_CONFLICT", 0xC0000054, probe::OpenFailure::kInUse},
      {"STATUS_NAME_TOO_LONG", 0xC0000106, probe::OpenFailure::kNameTooLong},
      {"STATUS_REPARSE_POINT_NOT_RESOLVED", 0xC0000280, probe::OpenFailure::kLoop},
      {"STATUS_DISK_CORRUPT_ERROR", 0xC0000032, probe::OpenFailure::kOther},
      {"STATUS_TOO_MANY_OPENED_FILES", 0xC000011F, probe::OpenFailure::kNoHandles},
      {"STATUS_INSUFFICIENT_RESOURCES", 0xC000009A, probe::OpenFailure::kNoHandles},
  };
  for (const StatusCase& c : cases) {
    EXPECT_EQ(static_cast<int>(cli::FailureFromStatus(static_cast<long>(c.status))), static_cast<int>(c.failure))
        << c.name;
  }
}

}  // namespace
}  // namespace quorvel
