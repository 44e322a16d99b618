// The lines the tool writes: the default columns, JSON strings for awkward paths, the gate's
// exit codes, and I/O failures.
#include <gtest/gtest.h>

#include <new>
#include <random>

#include "cli/cli.h"
#include "cli/exit_codes.h"
#include "cli/text.h"
#include "tests/cli/cli_harness.h"
#include "tests/cli/scripted_file_access.h"

namespace quorvel {
namespace {

using cli::PathEncoding;

// Wraps AppendJsonString with UTF-8 path encoding into a fresh string. The result includes the
// surrounding quotes, which EscapedAsUtf8 adds to its expectation and Unescape checks for.
std::string Json(std::string_view bytes) {
  std::string out;
  cli::AppendJsonString(out, bytes, PathEncoding::kUtf8);
  return out;
}

// The name becomes the gtest case name through the instantiation's lambda, so it must be a unique
// identifier.
struct JsonCase {
  const char* name;
  std::string bytes;
  std::string json;  // without the surrounding quotes
};

class JsonStrings : public ::testing::TestWithParam<JsonCase> {};

// The expected value is the case's json wrapped in quotes; for example, "a\tb" must give
// "\"a\\tb\"".
TEST_P(JsonStrings, EscapedAsUtf8) { EXPECT_EQ(Json(GetParam().bytes), "\"" + GetParam().json + "\""); }

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Cli, JsonStrings,
    ::testing::Values(
        JsonCase{"plain", "dir/plain.exe", "dir/plain.exe"},
        JsonCase{"empty", "", ""},
        JsonCase{"tab", "a\tb", "a\\tb"},
        JsonCase{"newlines", "line\nbreak\r", "line\\nbreak\\r"},
        JsonCase{"quotes", "say \"hi\"", "say \\\"hi\\\""},
        JsonCase{"backslashes", "C:\\dir\\x.exe", "C:\\\\dir\\\\x.exe"},
        JsonCase{"short_escapes", "\b\f", "\\b\\f"},
        JsonCase{"other_controls", "\x01\x1f"s, "\\u0001\\u001f"},
        JsonCase{"nul", "a\0b"s, "a\\u0000b"},
        JsonCase{"delete_is_no_control_to_json", "\x7f", "\x7f"},
        JsonCase{"slash_unescaped", "a/b", "a/b"},
        JsonCase{"two_byte", "caf\xc3\xa9", "caf\xc3\xa9"},
        JsonCase{"three_byte_chinese", "\xe4\xb8\xad\xe6\x96\x87.exe", "\xe4\xb8\xad\xe6\x96\x87.exe"},
        JsonCase{"four_byte", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        JsonCase{"edges_that_are_valid", "\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf\xf4\x8f\xbf\xbf",
                 "\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf\xf4\x8f\xbf\xbf"},
        JsonCase{"lone_continuation", "a\x80z", "a\\udc80z"},
        JsonCase{"ff", "\xff", "\\udcff"},
        JsonCase{"latin1_name", "r\xe9sum\xe9.exe", "r\\udce9sum\\udce9.exe"},
        JsonCase{"overlong_slash", "\xc0\xaf", "\\udcc0\\udcaf"},
        JsonCase{"overlong_three_byte", "\xe0\x80\xaf", "\\udce0\\udc80\\udcaf"},
        JsonCase{"encoded_surrogate", "\xed\xa0\x80", "\\udced\\udca0\\udc80"},
        JsonCase{"past_u10ffff", "\xf4\x90\x80\x80", "\\udcf4\\udc90\\udc80\\udc80"},
        JsonCase{"cut_short_at_end", "\xe4\xb8", "\\udce4\\udcb8"},
        JsonCase{"cut_short_before_ascii", "\xe4\xb8\"", "\\udce4\\udcb8\\\""},
        JsonCase{"gbk_bytes", "\xd6\xd0\xce\xc4", "\\udcd6\\udcd0\\udcce\\udcc4"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// Reads a JSON string back into the bytes it stands for, \udc80..\udcff as single bytes; fails
// the test on anything the escaper must never write.
std::string Unescape(const std::string& json) {
  // The loop below runs from the second byte to the one before the last, so the enclosing quotes
  // are only checked here.
  EXPECT_GE(json.size(), 2u);
  EXPECT_EQ(json.front(), '"');
  EXPECT_EQ(json.back(), '"');
  std::string bytes;
  for (std::size_t i = 1; i + 1 < json.size(); ++i) {
    const auto c = static_cast<unsigned char>(json[i]);
    // A byte under 0x20 may appear only escaped; DEL is allowed raw, as in the delete case.
    EXPECT_GE(c, 0x20) << "raw control byte in " << json;
    EXPECT_NE(c, '"') << "raw quote in " << json;
    if (c != '\\') {
      bytes += json[i];
      continue;
    }
    // The ++i steps onto the escape letter, so the switch reads the character after the backslash.
    const char e = json[++i];
    switch (e) {
      case '"': bytes += '"'; break;
      case '\\': bytes += '\\'; break;
      case 'b': bytes += '\b'; break;
      case 'f': bytes += '\f'; break;
      case 'n': bytes += '\n'; break;
      case 'r': bytes += '\r'; break;
      case 't': bytes += '\t'; break;
      case 'u': {
        // Reads exactly four hex digits after 'u', then skips them; the loop's own ++i moves past
        // the last digit.
        const unsigned value = static_cast<unsigned>(std::stoul(json.substr(i + 1, 4), nullptr, 16));
        i += 4;
        const bool control = value < 0x20;
        const bool undecodable_byte = value >= 0xDC80 && value <= 0xDCFF;
        EXPECT_TRUE(control || undecodable_byte) << std::hex << value;
        bytes += static_cast<char>(control ? value : value - 0xDC00);
        break;
      }
      default: ADD_FAILURE() << "bad escape " << e;
    }
  }
  return bytes;
}

// Any bytes at all come back unchanged: nothing is lost, and every undecodable byte is marked.
TEST(CliJson, RandomBytesRoundTrip) {
  // The fixed seed makes every run build the same 3000 strings, so a failure repeats.
  std::mt19937 random(20240613);
  // Mixes valid sequences with lone continuation bytes, lone lead bytes, bytes never valid in
  // UTF-8 and a cut-short prefix, so joined pieces also form sequences that are broken only across
  // a piece boundary.
  const std::string pieces[] = {"a", "\"", "\\", "\t", "\n", "\x01", "\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x98\x80",
                                "\x80", "\xbf", "\xc0", "\xe4", "\xed", "\xf4", "\xf5", "\xff", "\xe4\xb8"};
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    // Zero to seven pieces per string, so the empty string is covered too.
    const int count = static_cast<int>(random() % 8);
    for (int i = 0; i < count; ++i) bytes += pieces[random() % std::size(pieces)];
    const std::string json = Json(bytes);
    ASSERT_EQ(Unescape(json), bytes) << json;
    // EXPECT failures inside Unescape do not end the test, so the loop stops after the first
    // string that raised one.
    if (::testing::Test::HasFailure()) break;
  }
}

// Runs the tool with no --require: "gone" is never added to files, so it answers 0, yet the exit
// code stays kExitOk because a 0 is an answer here, not a failure.
TEST(CliOutput, DefaultLinesAreBitnessTabPathExactlyAsGiven) {
  testing::ScriptedFileAccess files;
  files.Add("./a b/64.exe", testing::Pe32Plus());
  files.Add("32.dll", testing::Pe32());
  files.Add("x\ty.exe", testing::Pe32());
  const testing::ToolResult result = testing::RunTool({"./a b/64.exe", "32.dll", "32.dll", "x\ty.exe", "gone"}, files);
  EXPECT_EQ(result.exit_code, cli::kExitOk);
  // Lines follow the operands in order, and a repeated operand is answered twice; only the tab
  // path is quoted and escaped, while the space and "./" pass through as given.
  EXPECT_EQ(result.out, "64\t./a b/64.exe\n32\t32.dll\n32\t32.dll\n32\t\"x\\ty.exe\"\n0\tgone\n");
  EXPECT_EQ(result.err, "");
  // Zero open handles means each file the run opened was also closed.
  EXPECT_EQ(files.open_handles(), 0);
}

TEST(CliOutput, JsonLinesForAwkwardPaths) {
  testing::ScriptedFileAccess files;
  const std::string awkward = "tab\there \"quoted\" back\\slash\nnew\xff";
  files.Add(awkward, testing::Pe32Plus());
  // Opening held.exe fails as in use, which --explain reports as the reason cannot-open:in-use.
  files.Refuse("held.exe", probe::OpenFailure::kInUse);
  // From standard input: on Windows an operand with a quote is refused.
  const testing::ToolResult result =
      testing::RunTool({"--format", "jsonl", "--explain", "-0", "held.exe"}, files, awkward + '\0');
  EXPECT_EQ(result.exit_code, cli::kExitOk);
  // The path from standard input is answered before the held.exe operand.
  EXPECT_EQ(result.out,
            "{\"path\":\"tab\\there \\\"quoted\\\" back\\\\slash\\nnew\\udcff\",\"bitness\":64,\"reason\":\"pe32+\"}\n"
            "{\"path\":\"held.exe\",\"bitness\":0,\"reason\":\"cannot-open:in-use\"}\n");
}

struct TsvCase {
  const char* name;
  std::string path;
  std::string written;
};

// A path that could forge or split a line is quoted and escaped; so is one that starts with a
// quote, so that a quoted path never stands for itself; every other path goes out unchanged.
TEST(CliOutput, TsvPathsThatWouldBreakALineAreQuoted) {
  // Only a tab, line feed, carriage return or leading quote triggers quoting; other controls
  // (0x01, ESC, DEL) and a quote inside stay raw. Once quoted, backslashes are doubled too, as in
  // backslash_in_a_quoted_path.
  const TsvCase cases[] = {
      {"plain", "dir/a b.exe", "dir/a b.exe"},
      {"empty", "", ""},
      {"quote_inside", "a\"b", "a\"b"},
      {"backslashes", "C:\\dir\\x.exe", "C:\\dir\\x.exe"},
      {"other_controls", "a\x01\x1b\x7f", "a\x01\x1b\x7f"},
      {"tab", "a\tb", "\"a\\tb\""},
      {"line_feed", "a\nb", "\"a\\nb\""},
      {"carriage_return", "a\rb", "\"a\\rb\""},
      {"forged_line", "x.dll\n64\tgood.dll", "\"x.dll\\n64\\tgood.dll\""},
      {"leading_quote", "\"q\".exe", "\"\\\"q\\\".exe\""},
      {"backslash_in_a_quoted_path", "C:\\a\tb\\", "\"C:\\\\a\\tb\\\\\""},
  };
  for (const TsvCase& c : cases) {
    std::string written;
    // Each case starts from an empty string, so written holds only what AppendTsvPath appended for
    // that path.
    cli::AppendTsvPath(written, c.path);
    EXPECT_EQ(written, c.written) << c.name;
  }
}

TEST(CliOutput, NameWithLineBreakCannotForgeAnAnswer) {
  testing::ScriptedFileAccess files;
  const std::string forged = "x.dll\n64\tgood.dll";
  // 100 bytes of 't' carry no MZ signature, so the file answers 0 with the reason no-mz-signature.
  files.Add(forged, testing::BytesOf(std::string(100, 't')));
  const testing::ToolResult result = testing::RunTool({"--explain", forged}, files);
  EXPECT_EQ(result.out, "0\t\"x.dll\\n64\\tgood.dll\"\tno-mz-signature\n");
  // The embedded newline is escaped, so the whole answer stays on one line and cannot pass as a
  // second answer for good.dll.
  EXPECT_EQ(testing::Lines(result.out).size(), 1u);
}

// -z: every answer ends with a NUL, and the path is its bytes, whatever they are.
TEST(CliOutput, NullTerminatedAnswersKeepTheExactBytes) {
  testing::ScriptedFileAccess files;
  const std::string awkward = "a\tb\nc\r\"d\\";
  files.Add(awkward, testing::Pe32Plus());
  files.Add("32.dll", testing::Pe32());
  using namespace std::string_literals;
  // The awkward path comes from standard input: on Windows an operand with a quote is refused.
  EXPECT_EQ(testing::RunTool({"-z", "-0", "32.dll"}, files, awkward + '\0').out,
            "64\t" + awkward + "\0" "32\t32.dll\0"s);
  // The list here has no trailing NUL, yet its last entry is still read and answered; under --null
  // the fields stay tab-separated and the path is written as raw bytes.
  EXPECT_EQ(testing::RunTool({"--null", "--explain", "-0"}, files, awkward).out, "64\t" + awkward + "\tpe32+\0"s);
  // In JSON lines mode the record still ends with a NUL instead of a newline.
  EXPECT_EQ(testing::RunTool({"--null", "--format=jsonl", "32.dll"}, files).out,
            "{\"path\":\"32.dll\",\"bitness\":32,\"reason\":\"pe32\"}\0"s);
}

struct GateCase {
  const char* name;
  std::vector<std::string> args;
  int exit_code;
};

class Gate : public ::testing::TestWithParam<GateCase> {};

// Every line is printed whatever the verdict, and the verdict is the exit code alone.
TEST_P(Gate, ExitCodeAfterEveryLine) {
  testing::ScriptedFileAccess files;
  files.Add("64.exe", testing::Pe32Plus());
  files.Add("32.exe", testing::Pe32());
  // rom.bin is a PE built with optional-header magic 0x107; it answers 0, so it fails a --require
  // 64 gate.
  files.Add("rom.bin", testing::MakePe([] { testing::PeShape s; s.magic = 0x107; return s; }()));
  files.Refuse("held.exe", probe::OpenFailure::kInUse);
  const testing::ToolResult result = testing::RunTool(GetParam().args, files);
  EXPECT_EQ(result.exit_code, GetParam().exit_code);
  EXPECT_EQ(result.err, "");
  std::vector<std::string> paths;
  // Operands are picked out by skipping anything that starts with '-' (including "--require=64")
  // and the bare 64 and 32 values given to --require.
  for (const std::string& arg : GetParam().args) {
    if (arg[0] != '-' && arg != "64" && arg != "32") paths.push_back(arg);
  }
  const std::vector<std::string> lines = testing::Lines(result.out);
  ASSERT_EQ(lines.size(), paths.size()) << result.out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Matching is by substring, not equality, since the line shape changes with --format and
    // --explain; the loop also checks that lines come in operand order.
    EXPECT_NE(lines[i].find(paths[i]), std::string::npos) << lines[i];
  }
}

// Missing, ROM and in-use files all answer 0 but exit 0 when no gate is set; with a gate, one
// failing path anywhere, even the first, gives exit 1 after all lines are printed.
INSTANTIATE_TEST_SUITE_P(
    Cli, Gate,
    ::testing::Values(GateCase{"no_gate_zeros_are_answers", {"64.exe", "gone.exe", "rom.bin", "held.exe"}, 0},
                      GateCase{"require_64_met", {"--require", "64", "64.exe", "64.exe"}, 0},
                      GateCase{"require_64_one_32", {"--require", "64", "64.exe", "32.exe"}, 1},
                      GateCase{"require_64_first_fails", {"--require", "64", "32.exe", "64.exe", "64.exe"}, 1},
                      GateCase{"require_64_missing", {"--require=64", "64.exe", "gone.exe"}, 1},
                      GateCase{"require_64_rom", {"--require=64", "rom.bin"}, 1},
                      GateCase{"require_64_in_use", {"--require=64", "held.exe", "64.exe"}, 1},
                      GateCase{"require_32_met", {"--require", "32", "32.exe"}, 0},
                      GateCase{"require_32_one_64", {"--require", "32", "32.exe", "64.exe"}, 1},
                      GateCase{"require_in_jsonl", {"--format=jsonl", "--require", "64", "32.exe", "64.exe"}, 1},
                      GateCase{"require_with_explain", {"--explain", "--require", "32", "32.exe"}, 0}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(CliOutput, UnwritableOutputStopsTheRunWithExitThree) {
  testing::ScriptedFileAccess files;
  std::vector<std::string> args;
  // None of these names is added to files, so each would answer 0; the sink below refuses its very
  // first write.
  for (int i = 0; i < 50000; ++i) args.push_back("file-" + std::to_string(i));
  std::vector<const char*> argv{"quorvel-probe"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  testing::StringSource in;
  testing::StringSink out(/*refuse=*/true);
  testing::StringSink err;
  // Calls Main directly rather than through RunTool so the test holds the refusing sink and can
  // count its writes.
  const int code = cli::Main(static_cast<int>(argv.size()), argv.data(), files, {in, out, err});
  EXPECT_EQ(code, cli::kExitIoError);
  EXPECT_NE(err.text.find("standard output"), std::string::npos) << err.text;
  // The first refused block ends the work: no point probing for a reader that is gone.
  EXPECT_EQ(out.writes, 1);
  // Fewer than 50000 opens asked shows that probing stopped once output was refused.
  EXPECT_LT(files.opens_asked(), 50000);
}

// A back end that runs out of memory on the path named "oom".
class ExhaustedFileAccess final : public probe::FileAccess {
 public:
  // Throws bad_alloc only for "oom"; every other call is passed to the scripted back end.
  probe::OpenResult Open(const char* path) override {
    if (std::string_view(path) == "oom") throw std::bad_alloc();
    return files_.Open(path);
  }
  std::size_t Read(probe::FileHandle file, void* buffer, std::size_t count) override {
    return files_.Read(file, buffer, count);
  }
  bool Seek(probe::FileHandle file, std::int32_t offset) override { return files_.Seek(file, offset); }
  void Close(probe::FileHandle file) override { files_.Close(file); }
  // Public so the test can add files before the run.
  testing::ScriptedFileAccess files_;
};

// Out of memory is neither a met gate (0), a failed one (1), a bad command line (2) nor failed
// input or output (3): it has its own code, and a message.
TEST(CliOutput, OutOfMemoryEndsWithItsOwnExitCode) {
  ExhaustedFileAccess files;
  files.files_.Add("64.exe", testing::Pe32Plus());
  // Tries the failure twice: once among operands and once in a list read from standard input via
  // "-". In both, 64.exe comes before oom.
  for (const auto& [args, input] : {std::pair{std::vector<std::string>{"--require", "64", "64.exe", "oom"}, ""},
                                    std::pair{std::vector<std::string>{"--require", "64", "-"}, "64.exe\noom\n"}}) {
    const testing::ToolResult result = testing::RunTool(args, files, input);
    EXPECT_EQ(result.exit_code, cli::kExitInternal);
    // The message says the answers printed so far are incomplete, since the run ends at the throw.
    EXPECT_EQ(result.err, "quorvel-probe: out of memory: the answers are incomplete\n");
  }
}

TEST(CliOutput, ManyAnswersGoOutInFewLargeWrites) {
  testing::ScriptedFileAccess files;
  std::string list;
  // None of these 20000 names exists, so each answers with a short line such as "0\tf12345\n".
  for (int i = 0; i < 20000; ++i) list += "f" + std::to_string(i) + '\n';
  testing::StringSource in(list);
  testing::StringSink out;
  testing::StringSink err;
  const char* argv[] = {"quorvel-probe", "-"};
  EXPECT_EQ(cli::Main(2, argv, files, {in, out, err}), cli::kExitOk);
  EXPECT_EQ(testing::Lines(out.text).size(), 20000u);
  // Allows at most one write per full 32 KiB block plus one. The output totals 168890 bytes
  // (f0..f9 at 5 bytes each, up to f10000..f19999 at 9), and 168890 / 32768 rounds down to 5, so
  // at most 6 writes.
  EXPECT_LE(out.writes, static_cast<int>(out.text.size() / (32 * 1024)) + 1);
}

}  // namespace
}  // namespace quorvel
