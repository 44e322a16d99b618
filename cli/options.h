// quorvel-probe's command line: the options it takes, as one table that feeds both the parser
// and the options part of --help, and what a parse makes of an argv.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/details.h"

namespace quorvel::cli {

enum class OutputFormat : std::uint8_t { kTsv, kJsonl };

// How many files are read at once (-j): on a cold cache each read waits for the device, which
// serves many at a time. 1 reads one file after another on the tool's own thread.
inline constexpr unsigned kDefaultJobs = 16;
inline constexpr unsigned kMostJobs = 256;

// A read from the page cache takes a few microseconds, one that waits for a disk a hundred or
// more (a solid-state disk's fastest reads take about as much). Reads from the cache are cheaper
// on the tool's own thread than handed to another and back, so the reads go to the threads only
// while they take this long.
inline constexpr std::chrono::microseconds kDeviceRead{40};

// One item of the command line's list of things to probe, kept in the order given.
struct Operand {
  enum class Kind : std::uint8_t {
    kPath,        // a path, probed (or walked, with --recursive) as given
    kStdinLines,  // "-": newline-separated paths from standard input, at this place in the order
    kStdinNul,    // "-0": NUL-separated paths from standard input
  };
  Kind kind = Kind::kPath;
  std::string path;

  friend bool operator==(const Operand&, const Operand&) = default;
};

struct Options {
  bool recursive = false;
  bool explain = false;
  OutputFormat format = OutputFormat::kTsv;
  bool null_terminated = false;  // -z: each answer ends with a NUL, and TSV paths go out as their bytes
  std::int32_t required_bitness = 0;  // 0: every answer is acceptable
  bool details = false;                     // --details, or implied by a field condition
  std::vector<FieldCondition> conditions;   // --require FIELD=VALUE,...: every one must hold
  unsigned jobs = kDefaultJobs;             // -j: reads in flight at once
  // Not on the command line: a test sets zero to have every read count as one from the device.
  std::chrono::microseconds device_read = kDeviceRead;
  // Not on the command line: a test sets it to have every file take that much longer to open,
  // held open meanwhile, as on a slow device.
  std::chrono::microseconds slow_open{0};
  bool help = false;
  bool version = false;
  std::vector<Operand> operands;
};

// What an option does to the parse; the parser's one switch is on it.
enum class OptionAction : std::uint8_t {
  kStdinLines,   // "-"
  kStdinNul,     // "-0"
  kEndOptions,   // "--"
  kRecursive,
  kExplain,
  kFormat,
  kNull,
  kRequire,
  kDetails,
  kJobs,
  kHelp,
  kVersion,
};

// Where an option's entry stands in --help.
enum class HelpSection : std::uint8_t { kPaths, kOptions };

// One entry of --help, and the spellings the parser takes for it. An option that takes a value
// also takes it joined: "--format=jsonl", and after a one-letter name "-j8". An option whose
// value has two forms has an entry for each (--require BITS and --require FIELD=VALUE); the
// parser reads the first.
struct OptionSpec {
  OptionAction action;
  HelpSection section;
  std::string_view short_name;  // "-r", or empty
  std::string_view long_name;   // "--recursive", or empty
  std::string_view argument;    // the value's name in --help; empty: the option takes none
  std::string_view missing;     // what the value may be, said when it is missing
  std::string_view help;        // lines separated by '\n', without the last one's
};

// The options in the order --help lists them.
[[nodiscard]] std::span<const OptionSpec> OptionTable();

// "-r, --recursive", "--format FORMAT": an entry's names as --help shows them.
[[nodiscard]] std::string OptionNames(const OptionSpec& option);

struct ParsedArguments {
  bool ok = false;
  Options options;
  std::string error;  // one line naming the bad option, without the program's name, when !ok
};

// Which paths an operand may be. On Windows no path holds a double quote, and one in an operand
// is nearly always the work of the quoting rule by which a backslash before a closing quote, as
// in "dist\plugins\" --require 64, escapes it and swallows the arguments that follow.
enum class PathRules : std::uint8_t { kPosix, kWindows };
[[nodiscard]] PathRules NativePathRules();

// argv[0] is the program's name and is skipped.
[[nodiscard]] ParsedArguments ParseArguments(int argc, const char* const* argv,
                                             PathRules rules = NativePathRules());

[[nodiscard]] std::string_view HelpText();
[[nodiscard]] std::string_view VersionText();

}  // namespace quorvel::cli
