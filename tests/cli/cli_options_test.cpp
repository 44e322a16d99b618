// The command line: what each spelling means, and what a bad one does (exit 2, one line that
// names the option, nothing probed).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "cli/exit_codes.h"
#include "cli/options.h"
#include "tests/cli/cli_harness.h"
#include "tests/support/memory_file_access.h"

namespace quorvel {
namespace {

using cli::Operand;
using cli::OutputFormat;

// Builds the operand a plain word should become; the accepted cases list their expected operands
// with it, so a word parsed as anything but a path, dropped, or moved shows as a mismatch.
Operand PathOperand(std::string path) { return {Operand::Kind::kPath, std::move(path)}; }
// The "-" and "-0" operands carry a kind and no text, and they keep the place their word held
// among the paths, as stdin_lines_in_place checks.
const Operand kLines{Operand::Kind::kStdinLines, {}};
const Operand kNul{Operand::Kind::kStdinNul, {}};

// Mirrors the command line the tool receives: argv[0] is the program's name, so ParseArguments
// gets args.size() + 1 words. The pointers borrow from args, which outlives the call.
cli::ParsedArguments Parse(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"quorvel-probe"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  return cli::ParseArguments(static_cast<int>(argv.size()), argv.data());
}

// One command line that must parse, with the value each option should end with. A case that leaves
// a field at false, kTsv or 0 checks that the parse did not set it.
struct Accepted {
  const char* name;
  std::vector<std::string> args;
  bool recursive;
  bool explain;
  OutputFormat format;
  std::int32_t required;
  std::vector<Operand> operands;
};

class AcceptedArguments : public ::testing::TestWithParam<Accepted> {};

// Each option is compared on its own so that a failure names the one that was misread. Operands
// are compared as a whole vector, so order and duplicates count.
TEST_P(AcceptedArguments, Parse) {
  const Accepted& c = GetParam();
  const cli::ParsedArguments parsed = Parse(c.args);
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.options.recursive, c.recursive);
  EXPECT_EQ(parsed.options.explain, c.explain);
  EXPECT_EQ(parsed.options.format, c.format);
  EXPECT_EQ(parsed.options.required_bitness, c.required);
  EXPECT_EQ(parsed.options.operands, c.operands);
}

const auto kTsv = OutputFormat::kTsv;
const auto kJsonl = OutputFormat::kJsonl;

// The name printer takes each case's name as the test's name, so these names must be unique and
// made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cli, AcceptedArguments,
    ::testing::Values(
        Accepted{"paths_in_order", {"b.exe", "a.exe", "b.exe"}, false, false, kTsv, 0,
                 {PathOperand("b.exe"), PathOperand("a.exe"), PathOperand("b.exe")}},
        Accepted{"options_anywhere", {"x", "-r", "y", "--explain"}, true, true, kTsv, 0,
                 {PathOperand("x"), PathOperand("y")}},
        Accepted{"long_recursive", {"--recursive", "x"}, true, false, kTsv, 0, {PathOperand("x")}},
        Accepted{"format_separate", {"--format", "jsonl", "x"}, false, false, kJsonl, 0, {PathOperand("x")}},
        Accepted{"format_joined", {"--format=jsonl", "x"}, false, false, kJsonl, 0, {PathOperand("x")}},
        Accepted{"last_format_wins", {"--format=jsonl", "--format", "tsv", "x"}, false, false, kTsv, 0,
                 {PathOperand("x")}},
        Accepted{"require_64", {"--require", "64", "x"}, false, false, kTsv, 64, {PathOperand("x")}},
        Accepted{"require_32_joined", {"--require=32", "x"}, false, false, kTsv, 32, {PathOperand("x")}},
        // The value of an option is taken whatever it looks like; "64" is no path here.
        Accepted{"value_not_a_path", {"x", "--require", "64"}, false, false, kTsv, 64, {PathOperand("x")}},
        Accepted{"stdin_lines_in_place", {"a", "-", "b"}, false, false, kTsv, 0,
                 {PathOperand("a"), kLines, PathOperand("b")}},
        Accepted{"stdin_nul", {"-0"}, false, false, kTsv, 0, {kNul}},
        Accepted{"double_dash_ends_options", {"--", "-r", "--explain", "-", "-0"}, false, false, kTsv, 0,
                 {PathOperand("-r"), PathOperand("--explain"), PathOperand("-"), PathOperand("-0")}},
        Accepted{"empty_path_is_a_path", {""}, false, false, kTsv, 0, {PathOperand("")}},
        Accepted{"windows_style_paths", {"C:\\a b\\c.exe", "\\\\server\\share\\d.dll"}, false, false, kTsv, 0,
                 {PathOperand("C:\\a b\\c.exe"), PathOperand("\\\\server\\share\\d.dll")}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// A command line that must be refused. named is a piece of text the message must contain; a quoted
// form such as "'-x'" also checks that the offending word is quoted.
struct Rejected {
  const char* name;
  std::vector<std::string> args;
  const char* named;  // what the message must name
};

class RejectedArguments : public ::testing::TestWithParam<Rejected> {};

// A valid path is put first, so the refusal cannot come from a missing PATH, and the open count
// proves that parsing fails before any file is touched.
TEST_P(RejectedArguments, ExitTwoWithOneLineNamingTheOptionAndProbeNothing) {
  const Rejected& c = GetParam();
  testing::MemoryFileAccess files;
  files.Add("a.exe", testing::Pe32Plus());
  std::vector<std::string> args = c.args;
  args.insert(args.begin(), "a.exe");
  const testing::ToolResult result = testing::RunTool(args, files);
  EXPECT_EQ(result.exit_code, cli::kExitUsage);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(files.counts().opens, 0);
  ASSERT_FALSE(result.err.empty());
  // The err text is not empty here, so size() - 1 is in range. For "quorvel-probe: ...\n" of n
  // bytes, the first newline must sit at n - 1, and a message with a newline inside it fails.
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
  // rfind with position 0 matches only at the start, so the prefix must begin the message.
  EXPECT_EQ(result.err.rfind("quorvel-probe: ", 0), 0u) << result.err;
  EXPECT_NE(result.err.find(c.named), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cli, RejectedArguments,
    ::testing::Values(Rejected{"unknown_long", {"--recurse"}, "'--recurse'"},
                      Rejected{"unknown_short", {"-x"}, "'-x'"},
                      Rejected{"bundled_shorts_are_not_supported", {"-r0"}, "'-r0'"},
                      Rejected{"format_missing_value", {"--format"}, "--format"},
                      Rejected{"format_bad_value", {"--format", "csv"}, "'csv'"},
                      Rejected{"format_empty_value", {"--format="}, "--format"},
                      Rejected{"require_missing_value", {"--require"}, "--require"},
                      // Both forms of the value are named, the bitness and a field's condition.
                      Rejected{"require_missing_value_names_both_forms", {"--require"}, "64, 32 or FIELD=VALUE"},
                      Rejected{"require_bad_value", {"--require=16"}, "'16'"},
                      Rejected{"require_zero", {"--require", "0"}, "--require"},
                      Rejected{"stdin_twice", {"-", "-0"}, "'-'"},
                      Rejected{"unknown_after_good_options", {"-r", "--explain", "--jsonl"}, "'--jsonl'"},
                      // Control bytes in a quoted value are escaped: the message stays one line.
                      Rejected{"value_with_a_newline", {"--format", "tsv\njsonl"}, "'tsv\\njsonl'"},
                      Rejected{"option_with_a_carriage_return", {"--explain\r"}, "'--explain\\r'"},
                      Rejected{"value_with_an_escape_byte", {"--require=\x1b[2J"}, "'\\x1b[2J'"},
                      Rejected{"jobs_missing_value", {"-j"}, "--jobs"},
                      Rejected{"jobs_empty_value", {"--jobs="}, "--jobs"},
                      Rejected{"jobs_zero", {"-j", "0"}, "'0'"},
                      Rejected{"jobs_too_many", {"--jobs", "257"}, "'257'"},
                      Rejected{"jobs_negative", {"-j-4"}, "'-4'"},
                      Rejected{"jobs_not_a_number", {"--jobs=many"}, "'many'"},
                      Rejected{"jobs_with_a_suffix", {"-j", "8x"}, "'8x'"},
                      // Only an option that takes a value takes one joined to its name.
                      Rejected{"flag_with_a_joined_value", {"--explain=yes"}, "'--explain=yes'"},
                      Rejected{"short_flag_with_a_joined_value", {"-h1"}, "'-h1'"},
                      Rejected{"stdin_nul_with_a_joined_value", {"-0x"}, "'-0x'"},
                      Rejected{"long_name_that_only_starts_like_one", {"--jobsx"}, "'--jobsx'"},
                      Rejected{"long_name_given_with_one_dash", {"-format=tsv"}, "'-format=tsv'"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// The option table feeds both the parser and --help: each entry is listed in the help under the
// names it is shown with, and each of its spellings is taken, with its value separate or joined.
TEST(Cli, EveryOptionOfTheTableIsListedInHelpAndTaken) {
  // A value each option takes, by the name --help gives it; an entry whose value has no row here
  // fails, so that a new option cannot go untested.
  const std::map<std::string_view, std::string> values = {
      {"FORMAT", "jsonl"}, {"BITS", "32"}, {"FIELD=VALUE[,VALUE]...", "kind=dll"}, {"N", "3"}};
  // The help text is fetched once. Every option in the table must have a line in it and must parse
  // in each of its spellings.
  const std::string help(cli::HelpText());
  for (const cli::OptionSpec& option : cli::OptionTable()) {
    const std::string names = cli::OptionNames(option);
    // A listed line starts with a newline, two spaces and the names, as in "\n  -j, --jobs N  "
    // that JobsOption looks for.
    const std::size_t at = help.find("\n  " + names);
    ASSERT_NE(at, std::string::npos) << names;
    // after points just past the names: 3 bytes for the newline and the two spaces, plus the
    // names. Requiring two spaces or the end of the line there keeps a name from matching as the
    // prefix of a longer one.
    const std::size_t after = at + 3 + names.size();
    EXPECT_TRUE(help.compare(after, 2, "  ") == 0 || help[after] == '\n') << names;
    std::vector<std::vector<std::string>> spellings;
    // The short and long names are tried in turn. An empty one is skipped, and an entry with
    // neither is caught by the assertion below.
    for (const std::string_view name : {option.short_name, option.long_name}) {
      if (name.empty()) continue;
      // A flag is spelled only on its own. The rejected cases show that a flag given a joined
      // value is refused.
      if (option.argument.empty()) {
        spellings.push_back({std::string(name)});
        continue;
      }
      // The value is looked up by the argument's name in the help. An entry with no row in values
      // stops the test, so a new option cannot go untried.
      const auto value = values.find(option.argument);
      ASSERT_NE(value, values.end()) << "no value to give " << names;
      spellings.push_back({std::string(name), value->second});
      // A two-byte name such as "-j" takes its value directly ("-j3"). A longer one takes it after
      // "=" ("--jobs=3").
      spellings.push_back({std::string(name) + (name.size() == 2 ? "" : "=") + value->second});
    }
    ASSERT_FALSE(spellings.empty()) << names;
    // args is a copy, so appending the path "x" leaves spellings unchanged. "x" supplies the PATH,
    // so a failed parse means the spelling itself was refused.
    for (std::vector<std::string> args : spellings) {
      args.push_back("x");
      const cli::ParsedArguments parsed = Parse(args);
      EXPECT_TRUE(parsed.ok) << args[0] << ": " << parsed.error;
    }
  }
}

// ... and the help lists no option that is not in the table.
TEST(Cli, EveryOptionInHelpIsInTheTable) {
  // The reverse check: every line in the help's options section must name exactly one table entry.
  std::set<std::string> table;
  for (const cli::OptionSpec& option : cli::OptionTable()) table.insert(cli::OptionNames(option));
  const std::string help(cli::HelpText());
  // Only the text between "\nPaths:\n" and "\nReason words" is scanned, so exit-code rows and
  // reason words are never read as options.
  const std::size_t begin = help.find("\nPaths:\n");
  const std::size_t end = help.find("\nReason words");
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  int listed = 0;
  // Searching from at + 1 moves past the current match. When no more are found, npos is greater
  // than end and the loop stops.
  for (std::size_t at = help.find("\n  -", begin); at < end; at = help.find("\n  -", at + 1)) {
    const std::size_t line_end = help.find('\n', at + 1);
    // A line's names run up to the first double space, or to the end of the line when it has no
    // description.
    const std::size_t names_end = std::min(help.find("  ", at + 3), line_end);
    const std::string names = help.substr(at + 3, names_end - at - 3);
    EXPECT_EQ(table.count(names), 1u) << names;
    ++listed;
  }
  // The lines found must equal the table's size, so a duplicated or extra option line fails even
  // when its names are in the table.
  EXPECT_EQ(listed, static_cast<int>(cli::OptionTable().size()));
}

// Options alone give no operand, which is a usage error. Nothing goes to standard output.
TEST(Cli, NoPathIsAUsageError) {
  const testing::ToolResult result = testing::RunTool({"--explain"});
  EXPECT_EQ(result.exit_code, cli::kExitUsage);
  EXPECT_NE(result.err.find("no PATH"), std::string::npos) << result.err;
  EXPECT_EQ(result.out, "");
}

// --version given after a path still prints only the release, and nothing is opened.
TEST(Cli, VersionPrintsTheReleaseAndProbesNothing) {
  testing::MemoryFileAccess files;
  files.Add("a.exe", testing::Pe32Plus());
  const testing::ToolResult result = testing::RunTool({"a.exe", "--version"}, files);
  EXPECT_EQ(result.exit_code, cli::kExitOk);
  EXPECT_EQ(result.out, "quorvel-probe 1.0.0\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(files.counts().opens, 0);
}

// -h and --help give exactly HelpText. The fragments "\n  -  ", "\n  -0 " and "\n  --  " are the
// rows for the operands that read standard input and for the end of options, and "\n  0  " to "\n
// 3  " are the exit-code rows.
TEST(Cli, HelpGoesToStandardOutputAndDocumentsEveryOptionAndExitCode) {
  const testing::ToolResult result = testing::RunTool({"--help"});
  EXPECT_EQ(result.exit_code, cli::kExitOk);
  EXPECT_EQ(result.out, cli::HelpText());
  EXPECT_EQ(testing::RunTool({"-h"}).out, cli::HelpText());
  for (const char* option : {"-r, --recursive", "--explain", "--format FORMAT", "tsv", "jsonl",
                             "--require BITS", "-h, --help", "--version", "\n  -  ", "\n  -0 ", "\n  --  "}) {
    EXPECT_NE(cli::HelpText().find(option), std::string::npos) << option;
  }
  for (const char* code : {"\n  0  ", "\n  1  ", "\n  2  ", "\n  3  "}) {
    EXPECT_NE(cli::HelpText().find(code), std::string::npos) << code;
  }
}

// -j takes the spellings make and xargs -P take; the help states the default and the limit the
// tool applies.
TEST(Cli, JobsOption) {
  // The default applies when -j is absent. The short form takes a joined value ("-j8"), and with
  // two -j options the later one counts.
  const std::pair<std::vector<std::string>, unsigned> cases[] = {
      {{"x"}, cli::kDefaultJobs},          {{"-j", "1", "x"}, 1},  {{"-j8", "x"}, 8},
      {{"--jobs", "32", "x"}, 32},         {{"--jobs=256", "x"}, 256},
      {{"-j", "4", "x", "-j", "2"}, 2},  // the last one counts
  };
  for (const auto& [args, jobs] : cases) {
    const cli::ParsedArguments parsed = Parse(args);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.options.jobs, jobs) << args[0];
    EXPECT_EQ(parsed.options.operands, std::vector<Operand>{PathOperand("x")});
  }
  const std::string help(cli::HelpText());
  EXPECT_NE(help.find("\n  -j, --jobs N  "), std::string::npos);
  // The help must state the range from kMostJobs and kDefaultJobs, and one past kMostJobs is
  // refused. The parser's limit and the help therefore rest on the same constants.
  EXPECT_NE(help.find("(1 to " + std::to_string(cli::kMostJobs) + ", default " + std::to_string(cli::kDefaultJobs) + ")"),
            std::string::npos);
  EXPECT_EQ(Parse({"-j", std::to_string(cli::kMostJobs + 1), "x"}).ok, false);
}

// Both spellings set null_terminated, it stays off by default, and the option has its own line in
// the help.
TEST(Cli, NullOutputOption) {
  for (const char* spelling : {"-z", "--null"}) {
    const cli::ParsedArguments parsed = Parse({spelling, "x"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_TRUE(parsed.options.null_terminated) << spelling;
    EXPECT_EQ(parsed.options.operands, std::vector<Operand>{PathOperand("x")});
  }
  EXPECT_FALSE(Parse({"x"}).options.null_terminated);
  EXPECT_NE(cli::HelpText().find("\n  -z, --null  "), std::string::npos);
}

// Same as Parse, but with explicit PathRules, so the Windows rules are tested on any host.
cli::ParsedArguments ParseWith(cli::PathRules rules, const std::vector<std::string>& args) {
  std::vector<const char*> argv{"quorvel-probe"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  return cli::ParseArguments(static_cast<int>(argv.size()), argv.data(), rules);
}

// What the Windows quoting rule makes of  -r "dist\plugins\" --require 64 : one argument with a
// quote in it, and no --require. No Windows path holds a quote, so the gate is refused outright.
TEST(Cli, QuoteInAWindowsOperandIsRefusedNamingTheTrailingBackslash) {
  // The first argument is what Windows splitting makes of a trailing backslash before a quote: the
  // rest of the line joined into one word. The second checks that a path after "--" is checked
  // too.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-r", "dist\\plugins\" --require 64"}, std::vector<std::string>{"--", "a\"b"}}) {
    const cli::ParsedArguments parsed = ParseWith(cli::PathRules::kWindows, args);
    EXPECT_FALSE(parsed.ok);
    // The message quotes the whole argument and names the cause, all on one line.
    EXPECT_NE(parsed.error.find("'" + args.back() + "'"), std::string::npos) << parsed.error;
    EXPECT_NE(parsed.error.find("backslash before a closing quote"), std::string::npos) << parsed.error;
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << parsed.error;
  }
  // A POSIX name may hold a quote.
  const cli::ParsedArguments posix = ParseWith(cli::PathRules::kPosix, {"a\"b"});
  // Under kPosix the same kind of text is an ordinary path.
  ASSERT_TRUE(posix.ok) << posix.error;
  EXPECT_EQ(posix.options.operands, std::vector<Operand>{PathOperand("a\"b")});
  // Option values are not paths, and say what is wrong with them on their own.
  EXPECT_NE(ParseWith(cli::PathRules::kWindows, {"--format", "\"tsv", "x"}).error.find("--format"), std::string::npos);
}

// RunTool applies the host's rules. Off Windows, "a\"b" is a path that is not in the empty
// MemoryFileAccess, and the 64-bit gate fails on its "0" line.
TEST(Cli, TheToolItselfRefusesAQuoteOnWindowsOnly) {
  testing::MemoryFileAccess files;
  const testing::ToolResult result = testing::RunTool({"--require", "64", "a\"b"}, files);
#ifdef _WIN32
  EXPECT_EQ(result.exit_code, cli::kExitUsage);
  EXPECT_EQ(result.out, "");
#else
  EXPECT_EQ(result.exit_code, cli::kExitRequirementFailed);
  EXPECT_EQ(result.out, "0\ta\"b\n");
#endif
}

// The refusing sink makes every write to standard output fail. Main then returns kExitIoError and
// reports it on standard error, for --version as well as --help.
TEST(Cli, HelpThatCannotBeWrittenSaysSoAndExitsThree) {
  for (const char* option : {"--help", "--version"}) {
    const char* argv[] = {"quorvel-probe", option};
    testing::StringSource in;
    testing::StringSink out(/*refuse=*/true);
    testing::StringSink err;
    EXPECT_EQ(cli::Main(2, argv, probe::SystemFileAccess(), {in, out, err}), cli::kExitIoError) << option;
    EXPECT_EQ(err.text, "quorvel-probe: cannot write to standard output\n") << option;
  }
}

// With both given, help is printed even though --version comes first.
TEST(Cli, HelpWinsOverVersion) {
  EXPECT_EQ(testing::RunTool({"--version", "--help"}).out, cli::HelpText());
}

}  // namespace
}  // namespace quorvel
