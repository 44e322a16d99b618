// quorvel-probe's logic, kept out of main() so that every part of it runs in-process under test:
// argument parsing, where the paths come from, the folder walk, the output formats and the
// exit codes. main.cpp only wires the process's standard streams to Main().
#pragma once

#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/details.h"
#include "probe/probe.h"

namespace quorvel::cli {

// Exit codes, documented in the help text; scripts branch on them.
inline constexpr int kExitOk = 0;
inline constexpr int kExitRequirementFailed = 1;  // --require and some answer differed
inline constexpr int kExitUsage = 2;              // bad command line: nothing was probed
inline constexpr int kExitIoError = 3;            // standard input or output failed, or the input held no list
inline constexpr int kExitInternal = 4;           // the tool itself failed (out of memory): answers incomplete

// The longest path the platform opens, in bytes. A record of standard input longer than that
// cannot be a path: it answers 0 with its first kLongestPath bytes, and the rest of it is skipped
// without being kept, so that a list with no separator in it costs no more memory than one block.
#ifdef _WIN32
inline constexpr std::size_t kLongestPath = 32767 * 3;  // 32,767 UTF-16 units, at most 3 bytes each in UTF-8
#else
inline constexpr std::size_t kLongestPath = PATH_MAX - 1;  // PATH_MAX counts the terminator
#endif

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
  bool help = false;
  bool version = false;
  std::vector<Operand> operands;
};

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

// Appends the lowest `digits` hex digits of value, most significant first, in lower case: the one
// spelling of every hex number the tool writes (a magic, an escaped byte, an unnamed field value).
void AppendHex(std::string& out, std::uint32_t value, int digits);

// The fixed word for an outcome: "pe32+", "pe32", "cannot-open:missing", ..., "unknown-magic:0x1234".
void AppendReasonWord(std::string& out, const probe::ProbeOutcome& outcome);
[[nodiscard]] std::string ReasonWord(const probe::ProbeOutcome& outcome);

// How the bytes of a path are to be read as text when they go into JSON.
enum class PathEncoding : std::uint8_t {
  kUtf8,          // the tool's paths on every platform: POSIX names taken as UTF-8, Windows names
                  // converted to UTF-8 from the system's UTF-16
  kAnsiCodePage,  // Windows: the process's ANSI code page (936 on a Chinese system)
};
[[nodiscard]] PathEncoding NativePathEncoding();

// Appends bytes as one JSON string, quotes included. The result is always valid UTF-8 JSON:
// text that decodes is written as UTF-8 with the JSON escapes where needed, and each byte that
// does not decode is written as the lone surrogate \udc80..\udcff, so the original bytes can be
// recovered (the convention of Python's "surrogateescape" for file names).
void AppendJsonString(std::string& out, std::string_view bytes, PathEncoding encoding);

// Appends a path to a TSV line. A path that holds a tab, a carriage return or a line feed would
// forge or split lines; it goes out between double quotes, with \t, \r, \n, \" and \\ for
// those bytes, the quote and the backslash. So does a path that starts with a double quote,
// so that a quoted path can never be taken for a plain one. Every other path goes out unchanged.
void AppendTsvPath(std::string& out, std::string_view path);

// Makes a path read as UTF-8 (from a UTF-16 list) a path in the platform's own encoding: a no-op
// where paths are bytes, the ANSI code page on Windows. False when the path cannot be spelled there.
[[nodiscard]] bool NativePathFromUtf8(std::string& path);

// Where the tool reads paths from and writes its lines to; the process's streams in main(),
// strings in the tests.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to count bytes; 0 at the end of the input or on an error (then failed() says which).
  [[nodiscard]] virtual std::size_t Read(char* buffer, std::size_t count) = 0;
  [[nodiscard]] virtual bool failed() const = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // False when the bytes could not all be written.
  [[nodiscard]] virtual bool Write(std::string_view bytes) = 0;
};

struct Streams {
  ByteSource& in;
  ByteSink& out;
  ByteSink& err;
};

// The file access the tool runs on: the system back end, over paths in UTF-8 on Windows too
// (see --help), where a typed path of any length keeps the meaning Windows gives it.
[[nodiscard]] probe::FileAccess& ToolFileAccess();

// Probes what the options name, in order, and writes one line per answer. Returns the exit code.
[[nodiscard]] int Run(const Options& options, probe::FileAccess& files, const Streams& streams);

// The whole tool: parses argv, answers --help and --version, reports usage errors, runs.
[[nodiscard]] int Main(int argc, const char* const* argv, probe::FileAccess& files, const Streams& streams);

}  // namespace quorvel::cli
