// Where paths come from: standard input in its two modes, and the recursive walk of a small tree.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#ifdef _WIN32
#include <windows.h>
#endif

#include "tests/cli/allocation_watch.h"
#include "cli/byte_streams.h"
#include "cli/cli.h"
#include "cli/exit_codes.h"
#include "cli/text.h"
#include "tests/cli/cli_harness.h"
#include "tests/cli/scripted_file_access.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

using namespace std::string_literals;

struct StdinCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::vector<std::string> paths;  // answered in this order
  int exit_code = cli::kExitOk;
};

class StandardInput : public ::testing::TestWithParam<StdinCase> {};

// Whatever pieces the input arrives in, the same paths are answered in the same order.
TEST_P(StandardInput, PathsInOrderWhateverThePieces) {
  const StdinCase& c = GetParam();
  std::string expected;
  for (const std::string& path : c.paths) {
    expected += path == "a.exe" ? "64\t" : "0\t";
    cli::AppendTsvPath(expected, path);
    expected += '\n';
  }
  for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{1} << 20}) {
    testing::ScriptedFileAccess files;
    files.Add("a.exe", testing::Pe32Plus());
    testing::StringSource in(c.input, piece);
    const testing::ToolResult result = testing::RunTool(c.args, files, in);
    EXPECT_EQ(result.exit_code, c.exit_code) << "pieces of " << piece;
    EXPECT_EQ(result.out, expected) << "pieces of " << piece;
    EXPECT_EQ(files.opens_asked(), static_cast<int>(c.paths.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, StandardInput,
    ::testing::Values(
        StdinCase{"lines", {"-"}, "a.exe\nb c\nd\n", {"a.exe", "b c", "d"}},
        StdinCase{"last_line_unterminated", {"-"}, "a.exe\nd", {"a.exe", "d"}},
        StdinCase{"crlf_lines", {"-"}, "a.exe\r\nd\r\n", {"a.exe", "d"}},
        StdinCase{"only_the_last_cr_goes", {"-"}, "x\r\r\ny\rz\n", {"x\r", "y\rz"}},
        StdinCase{"empty_lines_skipped", {"-"}, "\n\na.exe\n\n\r\nd\n\n", {"a.exe", "d"}},
        StdinCase{"spaces_kept", {"-"}, " a.exe \n", {" a.exe "}},
        // No path holds a NUL: the line is not answered, and the exit code says the list was bad.
        StdinCase{"nul_inside_a_line_is_no_path", {"-"}, "a.exe\0junk\nd\n"s, {"d"}, cli::kExitIoError},
        StdinCase{"nul_list_given_to_lines", {"-"}, "a.exe\0d\0"s, {}, cli::kExitIoError},
        StdinCase{"utf8_mark_dropped", {"-"}, "\xEF\xBB\xBF" "a.exe\nd\n", {"a.exe", "d"}},
        StdinCase{"utf8_mark_alone", {"-"}, "\xEF\xBB\xBF", {}},
        StdinCase{"utf8_mark_only_at_the_start", {"-"}, "d\n\xEF\xBB\xBF" "a.exe\n", {"d", "\xEF\xBB\xBF" "a.exe"}},
        StdinCase{"half_a_mark_is_a_path", {"-"}, "\xEF\xBBx\n", {"\xEF\xBBx"}},
        StdinCase{"utf8_mark_before_nul_list", {"-0"}, "\xEF\xBB\xBF" "a.exe\0"s, {"a.exe"}},
        // UTF-16LE with its mark, as Windows PowerShell 5 writes a list.
        StdinCase{"utf16_lines", {"-"}, "\xFF\xFE" "a\0.\0e\0x\0e\0\r\0\n\0d\0\r\0\n\0"s, {"a.exe", "d"}},
        StdinCase{"utf16_nul_separated", {"-0"}, "\xFF\xFE" "a\0.\0e\0x\0e\0\0\0d\0"s, {"a.exe", "d"}},
        StdinCase{"utf16_lone_surrogate", {"-"}, "\xFF\xFE" "a\0.\0e\0x\0e\0\n\0\x00\xDC\n\0d\0\n\0"s, {"a.exe"},
                  cli::kExitIoError},
        StdinCase{"utf16_odd_byte_at_the_end", {"-"}, "\xFF\xFE" "a\0.\0e\0x\0e\0\n\0d\0x"s, {"a.exe"},
                  cli::kExitIoError},
        StdinCase{"empty_input", {"-"}, "", {}},
        StdinCase{"nul_separated", {"-0"}, "a.exe\0b\nc\0"s, {"a.exe", "b\nc"}},
        StdinCase{"nul_keeps_carriage_returns", {"-0"}, "d\r\0"s, {"d\r"}},
        StdinCase{"nul_last_unterminated", {"-0"}, "a.exe\0d"s, {"a.exe", "d"}},
        StdinCase{"nul_empty_entries_skipped", {"-0"}, "\0\0a.exe\0\0"s, {"a.exe"}},
        StdinCase{"stdin_at_its_place", {"first", "-", "last"}, "a.exe\nd\n", {"first", "a.exe", "d", "last"}},
        StdinCase{"nul_at_its_place", {"first", "-0"}, "a.exe\0"s, {"first", "a.exe"}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// A path as long as the system takes is probed whatever pieces it comes in; one byte more
// cannot be a path, answers 0 with its first bytes, and the next record is answered as usual.
TEST(CliStdin, RecordLongerThanTheLongestPath) {
  const std::string longest(cli::kLongestPath, 'p');
  const std::string too_long = std::string(cli::kLongestPath, 'q') + "tail";
  for (const std::size_t piece : {std::size_t{1000}, std::size_t{4093}, std::size_t{1} << 20}) {
    testing::ScriptedFileAccess files;
    files.Add(longest, testing::Pe32());
    testing::StringSource in("a\n" + longest + "\n" + too_long + "\nb\n" + too_long, piece);
    const testing::ToolResult result = testing::RunTool({"-", "--explain"}, files, in);
    EXPECT_EQ(result.exit_code, cli::kExitOk) << "pieces of " << piece;
    const std::string prefix(cli::kLongestPath, 'q');
    EXPECT_TRUE(result.out == "0\ta\tcannot-open:missing\n32\t" + longest + "\tpe32\n0\t" + prefix +
                                  "\tcannot-open:name-too-long\n0\tb\tcannot-open:missing\n0\t" + prefix +
                                  "\tcannot-open:name-too-long\n")
        << "pieces of " << piece;
    EXPECT_EQ(files.opens_asked(), 3) << "the records that are too long are never opened";
  }
}

// Hands out a long run of one byte, then a tail, without ever holding the run itself.
class RunSource final : public cli::ByteSource {
 public:
  RunSource(std::size_t run, std::string tail) : run_(run), tail_(std::move(tail)) {}
  std::size_t Read(char* buffer, std::size_t count) override {
    if (run_ != 0) {
      const std::size_t n = std::min(count, run_);
      std::memset(buffer, 'r', n);
      run_ -= n;
      return n;
    }
    const std::size_t n = std::min(count, tail_.size() - at_);
    tail_.copy(buffer, n, at_);
    at_ += n;
    return n;
  }
  bool failed() const override { return false; }

 private:
  std::size_t run_;
  std::string tail_;
  std::size_t at_ = 0;
};

TEST(CliStdin, RecordWithoutSeparatorDoesNotGrowMemory) {
  testing::ScriptedFileAccess files;
  files.Add("a.exe", testing::Pe32Plus());
  RunSource in(std::size_t{64} << 20, "\na.exe\n");
  testing::ResetLargestAllocation();
  const testing::ToolResult result = testing::RunTool({"-", "--require", "64"}, files, in);
  EXPECT_LT(testing::LargestAllocation(), std::size_t{1} << 20) << "bytes in one allocation";
  EXPECT_EQ(result.exit_code, cli::kExitRequirementFailed);
  EXPECT_TRUE(result.out == "0\t" + std::string(cli::kLongestPath, 'r') + "\n64\ta.exe\n");
}

TEST(CliStdin, LinesWithNulAreNamedOnStandardError) {
  testing::ScriptedFileAccess files;
  files.Add("a64.dll", testing::Pe32Plus());
  files.Add("b32.dll", testing::Pe32());
  // The gate of a list made with -print0 but given to "-": it must not pass on the first path.
  const testing::ToolResult gate = testing::RunTool({"--require", "64", "-"}, files, "a64.dll\0b32.dll\0"s);
  EXPECT_EQ(gate.exit_code, cli::kExitIoError);
  EXPECT_EQ(gate.out, "");
  EXPECT_EQ(gate.err,
            "quorvel-probe: standard input, line 1, holds a NUL byte, which no path can (-0 reads NUL-separated "
            "paths): not answered\n");
  EXPECT_EQ(files.opens_asked(), 0);

  const testing::ToolResult mixed = testing::RunTool({"-"}, files, "a64.dll\n\nx\0y\na64.dll\0\nb32.dll\n"s);
  EXPECT_EQ(mixed.exit_code, cli::kExitIoError);
  EXPECT_EQ(mixed.out, "64\ta64.dll\n32\tb32.dll\n");
  EXPECT_NE(mixed.err.find("line 3,"), std::string::npos) << mixed.err;
  EXPECT_NE(mixed.err.find("line 4,"), std::string::npos) << mixed.err;

  // A -0 list longer than the longest path is one line too long to be a path, and still a NUL
  // list: refused, never one too-long answer that leaves every file unanswered with exit code 0.
  std::string long_list;
  while (long_list.size() <= 2 * cli::kLongestPath) long_list += "a64.dll\0b32.dll\0"s;
  for (const char* tail : {"", "\n"}) {
    SCOPED_TRACE(*tail == '\0' ? "no line end" : "a line end");
    const testing::ToolResult overlong = testing::RunTool({"-"}, files, long_list + tail);
    EXPECT_EQ(overlong.exit_code, cli::kExitIoError);
    EXPECT_EQ(overlong.out, "");
    EXPECT_NE(overlong.err.find("line 1, holds a NUL byte"), std::string::npos) << overlong.err;
  }
}

// Hands out one record at a time, as a coprocess that waits for each answer would (a record
// longer than a read goes on in the next), and records what had been written by the time each
// next read was made.
class PromptSource final : public cli::ByteSource {
 public:
  PromptSource(std::vector<std::string> records, const testing::StringSink& out)
      : records_(std::move(records)), out_(out) {}
  std::size_t Read(char* buffer, std::size_t count) override {
    seen_.push_back(out_.text);
    if (next_ == records_.size()) return 0;
    const std::string& record = records_[next_];
    const std::size_t n = std::min(count, record.size() - at_);
    record.copy(buffer, n, at_);
    at_ += n;
    if (at_ == record.size()) {
      ++next_;
      at_ = 0;
    }
    return n;
  }
  bool failed() const override { return false; }
  const std::vector<std::string>& seen() const { return seen_; }

 private:
  std::vector<std::string> records_;
  const testing::StringSink& out_;
  std::size_t next_ = 0;
  std::size_t at_ = 0;  // in records_[next_]
  std::vector<std::string> seen_;
};

TEST(CliStdin, EachRecordIsAnsweredBeforeTheNextRead) {
  testing::ScriptedFileAccess files;
  files.Add("a.exe", testing::Pe32Plus());
  for (const auto& [args, records, answers] :
       {std::tuple{std::vector<const char*>{"quorvel-probe", "first", "-"}, std::vector<std::string>{"a.exe\n", "b\r\n", "a.e"},
                   std::vector<std::string>{"0\tfirst\n", "0\tfirst\n64\ta.exe\n", "0\tfirst\n64\ta.exe\n0\tb\n"}},
        std::tuple{std::vector<const char*>{"quorvel-probe", "-0"}, std::vector<std::string>{"a.exe"s + '\0', "b"s + '\0'},
                   std::vector<std::string>{"", "64\ta.exe\n", "64\ta.exe\n0\tb\n"}}}) {
    testing::StringSink out;
    testing::StringSink err;
    PromptSource in(records, out);
    EXPECT_EQ(cli::Main(static_cast<int>(args.size()), args.data(), files, {in, out, err}), cli::kExitOk);
    ASSERT_GE(in.seen().size(), answers.size());
    for (std::size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(in.seen()[i], answers[i]) << "before read " << i;
  }
}

// A list that fills the tool's read of 128 KB to the byte, or runs past it, and waits for its
// answers: every path complete in what was read is answered before the tool reads again, whether
// or not that read came short.
TEST(CliStdin, AListThatFillsAWholeReadIsAnsweredBeforeTheNextRead) {
  constexpr std::size_t kBlock = 128 * 1024;
  for (const char separator : {'\n', '\0'}) {
    for (const std::size_t past : {std::size_t{0}, std::size_t{9}}) {
      SCOPED_TRACE(std::string(separator == '\0' ? "-0" : "-") + ", " + std::to_string(past) + " bytes past it");
      // Records of 16 bytes fill the read exactly; a record that starts at its end is cut.
      std::string list;
      std::string answered;
      for (std::size_t i = 0; list.size() < kBlock; ++i) {
        const std::string name = "p" + std::to_string(10000000000000 + i);
        list += name + separator;
        answered += "0\t" + name + "\n";
      }
      ASSERT_EQ(list.size(), kBlock);
      const std::string after = "a.exe" + std::string(past, 'x');
      testing::ScriptedFileAccess files;
      testing::StringSink out;
      testing::StringSink err;
      PromptSource in({list + after.substr(0, past), after.substr(past) + separator}, out);
      const std::vector<const char*> args{"quorvel-probe", separator == '\0' ? "-0" : "-"};
      EXPECT_EQ(cli::Main(static_cast<int>(args.size()), args.data(), files, {in, out, err}), cli::kExitOk);
      ASSERT_GE(in.seen().size(), 2u);
      EXPECT_TRUE(in.seen()[1] == answered) << "before the second read, " << in.seen()[1].size() << " bytes of "
                                             << answered.size() << " were written";
      EXPECT_EQ(out.text, answered + "0\t" + after + "\n");
    }
  }
}

// Names beyond ASCII in a UTF-16 list: 程序.exe, and U+1F600 as a surrogate pair. They become
// UTF-8 where names are bytes; on Windows the ANSI code page's bytes, and a name the code page
// cannot spell is not answered rather than answered for a look-alike.
TEST(CliStdin, Utf16ListWithNamesBeyondAscii) {
  const std::string input = "\xFF\xFE" "\x0B\x7A\x8F\x5E.\0e\0x\0e\0\r\0\n\0" "\x3D\xD8\x00\xDE\n\0"s;
#ifdef _WIN32
  if (GetACP() != 936) GTEST_SKIP() << "needs code page 936, has " << GetACP();
  const std::string program = "\xb3\xcc\xd0\xf2.exe";  // GBK
#else
  const std::string program = "\xe7\xa8\x8b\xe5\xba\x8f.exe";
  const std::string emoji = "\xf0\x9f\x98\x80";
#endif
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
    testing::ScriptedFileAccess files;
    files.Add(program, testing::Pe32Plus());
    testing::StringSource in(input, piece);
    const testing::ToolResult result = testing::RunTool({"-"}, files, in);
#ifdef _WIN32
    EXPECT_EQ(result.exit_code, cli::kExitIoError);
    EXPECT_EQ(result.out, "64\t" + program + "\n");
    EXPECT_NE(result.err.find("line 2, names a path that the ANSI code page cannot spell"), std::string::npos)
        << result.err;
#else
    EXPECT_EQ(result.exit_code, cli::kExitOk);
    EXPECT_EQ(result.out, "64\t" + program + "\n0\t" + emoji + "\n");
#endif
  }
}

TEST(CliStdin, ManyPathsAcrossBlocksKeepTheirOrder) {
  std::string input;
  std::string expected;
  for (int i = 0; i < 30000; ++i) {
    const std::string path = "dir/file-" + std::to_string(i) + ".dll";
    input += path + '\0';
    expected += "0\t" + path + "\n";
  }
  testing::ScriptedFileAccess files;
  testing::StringSource in(input, 4093);  // a prime, so that records straddle every boundary
  const testing::ToolResult result = testing::RunTool({"-0"}, files, in);
  EXPECT_EQ(result.exit_code, cli::kExitOk);
  EXPECT_TRUE(result.out == expected) << "the answers differ from the list";
}

TEST(CliStdin, ReadErrorIsExitThreeAfterWhatWasRead) {
  testing::ScriptedFileAccess files;
  files.Add("a.exe", testing::Pe32Plus());
  testing::StringSource in("a.exe\nb", 1 << 20, /*fail_at_end=*/true);
  const testing::ToolResult result = testing::RunTool({"-", "--require", "64"}, files, in);
  EXPECT_EQ(result.exit_code, cli::kExitIoError);
  EXPECT_EQ(result.out, "64\ta.exe\n0\tb\n");
  EXPECT_NE(result.err.find("standard input"), std::string::npos) << result.err;
}

// A small tree whose names sort differently by whole path than by name within each folder:
// "sub.dll" comes after everything in "sub", although '.' sorts before either separator.
class CliTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing::Join(dir_.path().string(), "tree");
    ASSERT_TRUE(testing::MakeFolder(root_));
    ASSERT_TRUE(testing::MakeFolder(At("sub")));
    ASSERT_TRUE(testing::MakeFolder(At("sub", "deeper")));
    ASSERT_TRUE(testing::MakeFolder(At("empty")));
    ASSERT_TRUE(testing::WriteBytes(At("b.exe"), testing::Pe32Plus()));
    ASSERT_TRUE(testing::WriteBytes(At("a.dll"), testing::Pe32()));
    ASSERT_TRUE(testing::WriteBytes(At("Z.EXE"), testing::Pe32Plus()));
    ASSERT_TRUE(testing::WriteBytes(At("_notes.txt"), testing::BytesOf("notes")));
    ASSERT_TRUE(testing::WriteBytes(At("sub.dll"), testing::Pe32Plus()));
    ASSERT_TRUE(testing::WriteBytes(At("sub", "z.exe"), testing::Pe32()));
    ASSERT_TRUE(testing::WriteBytes(At("sub", "m.txt"), testing::BytesOf("MZ")));
    ASSERT_TRUE(testing::WriteBytes(At("sub", "deeper", "x.sys"), testing::Pe32Plus()));
    ASSERT_TRUE(testing::WriteBytes(At(kChineseName), testing::Pe32()));
  }

  std::string At(const std::string& a, const std::string& b = {}, const std::string& c = {}) const {
    std::string path = testing::Join(root_, a);
    if (!b.empty()) path = testing::Join(path, b);
    if (!c.empty()) path = testing::Join(path, c);
    return path;
  }

#ifdef _WIN32
  // "中文.exe" in UTF-8, the form the tool takes Windows paths in: after every ASCII name in
  // byte order.
  static constexpr const char* kChineseName = "\xe4\xb8\xad\xe6\x96\x87.exe";
#else
  // "中文.exe" in GBK: after every ASCII name in byte order.
  static constexpr const char* kChineseName = "\xd6\xd0\xce\xc4.exe";
#endif

  std::string ExpectedWalk() const {
    return "64\t" + At("Z.EXE") + "\tpe32+\n" +            //
           "0\t" + At("_notes.txt") + "\tshort-dos-header\n" +  //
           "32\t" + At("a.dll") + "\tpe32\n" +                  //
           "64\t" + At("b.exe") + "\tpe32+\n" +                 //
           "64\t" + At("sub", "deeper", "x.sys") + "\tpe32+\n" +  //
           "0\t" + At("sub", "m.txt") + "\tshort-dos-header\n" +  //
           "32\t" + At("sub", "z.exe") + "\tpe32\n" +             //
           "64\t" + At("sub.dll") + "\tpe32+\n" +                 //
           "32\t" + At(kChineseName) + "\tpe32\n";
  }

  testing::TempDir dir_;
  std::string root_;
};

TEST_F(CliTree, RecursiveWalkIsSortedByNameWithinEachFolder) {
  const testing::ToolResult result = testing::RunTool({"-r", "--explain", root_});
  EXPECT_EQ(result.exit_code, cli::kExitOk);
  EXPECT_EQ(result.out, ExpectedWalk());
}

TEST_F(CliTree, TrailingSeparatorIsNotDoubled) {
  EXPECT_EQ(testing::RunTool({"--explain", "--recursive", root_ + testing::kSeparator}).out, ExpectedWalk());
#ifdef _WIN32
  // Windows takes either separator.
  const std::string expected_slash = [&] {
    std::string text = ExpectedWalk();
    const std::string with_backslash = root_ + "\\";
    for (std::size_t at; (at = text.find(with_backslash)) != std::string::npos;) text.replace(at, with_backslash.size(), root_ + "/");
    return text;
  }();
  EXPECT_EQ(testing::RunTool({"--explain", "-r", root_ + "/"}).out, expected_slash);
#endif
}

TEST_F(CliTree, WithoutRecursionAFolderAnswersZero) {
  const testing::ToolResult result = testing::RunTool({"--explain", root_, At("sub")});
  EXPECT_EQ(result.exit_code, cli::kExitOk);
  EXPECT_EQ(result.out, "0\t" + root_ + "\tcannot-open:folder\n0\t" + At("sub") + "\tcannot-open:folder\n");
  EXPECT_EQ(testing::RunTool({"--require", "64", root_}).exit_code, cli::kExitRequirementFailed);
}

TEST_F(CliTree, FoldersFilesAndMissingPathsMixInTheOrderGiven) {
  const std::string missing = At("missing");
  const testing::ToolResult result = testing::RunTool({"-r", At("b.exe"), At("sub"), missing, At("empty"), At("a.dll")});
  EXPECT_EQ(result.out, "64\t" + At("b.exe") + "\n" +           //
                            "64\t" + At("sub", "deeper", "x.sys") + "\n" +  //
                            "0\t" + At("sub", "m.txt") + "\n" +             //
                            "32\t" + At("sub", "z.exe") + "\n" +            //
                            "0\t" + missing + "\n" +                        //
                            "32\t" + At("a.dll") + "\n");
}

TEST_F(CliTree, FoldersFromStandardInputAreWalkedToo) {
  const testing::ToolResult result = testing::RunTool({"-r", "-0"}, At("sub", "deeper") + '\0' + At("b.exe") + '\0');
  EXPECT_EQ(result.out, "64\t" + At("sub", "deeper", "x.sys") + "\n64\t" + At("b.exe") + "\n");
}

TEST_F(CliTree, GateOverATree) {
  EXPECT_EQ(testing::RunTool({"-r", "--require", "64", At("sub", "deeper")}).exit_code, cli::kExitOk);
  EXPECT_EQ(testing::RunTool({"-r", "--require", "64", root_}).exit_code, cli::kExitRequirementFailed);
  // An empty folder has nothing to fail.
  const testing::ToolResult empty = testing::RunTool({"-r", "--require", "32", At("empty")});
  EXPECT_EQ(empty.exit_code, cli::kExitOk);
  EXPECT_EQ(empty.out, "");
}

TEST_F(CliTree, JsonLinesOfAWalk) {
  const testing::ToolResult result = testing::RunTool({"-r", "--format", "jsonl", At("sub")});
  std::string expected;
  for (const auto& [path, bitness, reason] : {std::tuple{At("sub", "deeper", "x.sys"), "64", "pe32+"},
                                              std::tuple{At("sub", "m.txt"), "0", "short-dos-header"},
                                              std::tuple{At("sub", "z.exe"), "32", "pe32"}}) {
    std::string json;
    cli::AppendJsonString(json, path, cli::NativePathEncoding());
    expected += "{\"path\":" + json + ",\"bitness\":" + bitness + ",\"reason\":\"" + reason + "\"}\n";
  }
  EXPECT_EQ(result.out, expected);
}

// The Chinese name goes into JSON as text on Windows, where the tool's paths are UTF-8, and as
// undecodable bytes where the bytes of a POSIX name are GBK.
TEST_F(CliTree, ChineseNameInJson) {
  const testing::ToolResult result = testing::RunTool({"--format=jsonl", At(kChineseName)});
  std::string folder_json;
  cli::AppendJsonString(folder_json, root_ + testing::kSeparator, cli::NativePathEncoding());
  folder_json.pop_back();  // the closing quote
#ifdef _WIN32
  const std::string name_json = "\xe4\xb8\xad\xe6\x96\x87.exe";  // 中文.exe in UTF-8
#else
  const std::string name_json = "\\udcd6\\udcd0\\udcce\\udcc4.exe";
#endif
  EXPECT_EQ(result.out, "{\"path\":" + folder_json + name_json + "\",\"bitness\":32,\"reason\":\"pe32\"}\n");
}

}  // namespace
}  // namespace quorvel
