// The command line: options may stand anywhere among the paths until "--".
#include <charconv>
#include <string>
#include <utility>

#include "cli/details.h"
#include "cli/options.h"
#include "cli/text.h"

#ifndef QUORVEL_PROBE_VERSION
#error "the build defines QUORVEL_PROBE_VERSION from the project's version"
#endif

namespace quorvel::cli {
namespace {

// Every spelling the parser takes, and the help for it. The parser reads names and values from
// here and --help lists the same entries, so an option cannot be taken without being documented.
constexpr OptionSpec kOptions[] = {
    {OptionAction::kStdinLines, HelpSection::kPaths, "-", "", "", "",
     "read newline-separated paths from standard input, at this place in the\n"
     "order; a carriage return before the newline is dropped, empty lines\n"
     "skipped. A line holding a NUL byte is no path: it is not answered, a\n"
     "message names it, and the exit code is 3"},
    {OptionAction::kStdinNul, HelpSection::kPaths, "-0", "", "", "",
     "read NUL-separated paths from standard input (find -print0); empty\n"
     "entries skipped"},
    {OptionAction::kEndOptions, HelpSection::kPaths, "", "--", "", "",
     "every later argument is a path, even one that starts with '-'"},
    {OptionAction::kRecursive, HelpSection::kOptions, "-r", "--recursive", "", "",
     "a folder stands for its files, walked recursively: within each folder\n"
     "entries go by name in byte order, a subfolder's files at its place.\n"
     "Symbolic links (and junctions) inside the tree are neither followed nor\n"
     "listed; devices, pipes and sockets are not listed. A folder that cannot\n"
     "be listed answers 0 on a line of its own, and so does a folder the walk\n"
     "is already inside (a loop). A folder named on the command line is walked\n"
     "even when it is reached through a link. On Windows each entry is opened\n"
     "by exactly the name it is listed under (\"a.exe.\" is not \"a.exe\", and\n"
     "\"nul.exe\" is no device), at any depth and path length"},
    {OptionAction::kExplain, HelpSection::kOptions, "", "--explain", "", "",
     "add a third column, a tab and the reason word (below)"},
    {OptionAction::kFormat, HelpSection::kOptions, "", "--format", "FORMAT", "tsv or jsonl",
     "tsv (the default): the columns above. A path that holds a tab, CR or\n"
     "LF, or starts with '\"', is written in double quotes with the escapes\n"
     "\\t \\r \\n \\\" \\\\; any other path goes out with its bytes unchanged.\n"
     "jsonl: one JSON object per line with \"path\", \"bitness\" and \"reason\".\n"
     "JSON paths are UTF-8; a byte that is not text there becomes\n"
     "\\udc80..\\udcff"},
    {OptionAction::kNull, HelpSection::kOptions, "-z", "--null", "", "",
     "end each answer with a NUL instead of a line feed, and write TSV paths\n"
     "as their bytes, never quoted (as find -print0 and xargs -0 expect)"},
    {OptionAction::kRequire, HelpSection::kOptions, "", "--require", "BITS", "64, 32 or FIELD=VALUE",
     "BITS is 64 or 32: exit with 1 when any answer differs, after printing\n"
     "every line"},
    {OptionAction::kDetails, HelpSection::kOptions, "", "--details", "", "",
     "add the fields below, about what the file really runs as"},
    {OptionAction::kRequire, HelpSection::kOptions, "", "--require", "FIELD=VALUE[,VALUE]...",
     "64, 32 or FIELD=VALUE",
     "exit with 1 unless FIELD (one of the --details fields) is one of the\n"
     "VALUEs on every line; implies --details. May be given more than once:\n"
     "every condition must hold"},
    {OptionAction::kJobs, HelpSection::kOptions, "-j", "--jobs", "N", "how many files to read at once, 1 to 256",
     "read up to N files at once (1 to 256, default 16): on a cold cache\n"
     "the device serves many reads in the time of one (files that come\n"
     "from the page cache are read one after another, which costs less).\n"
     "The answers, their order and the exit code are the same for every\n"
     "N; -j 1 never reads two files at once"},
    {OptionAction::kHelp, HelpSection::kOptions, "-h", "--help", "", "", "print this text and exit"},
    {OptionAction::kVersion, HelpSection::kOptions, "", "--version", "", "", "print the version and exit"},
};

// The help text around the table's entries: what the tool does, the words of its answers and
// its exit codes, which no option owns.
constexpr std::string_view kHelpStart =
    "Usage: quorvel-probe [OPTION]... PATH...\n"
    "Tells for each PATH whether it is a 64-bit or a 32-bit Windows program file (PE32+ or PE32)\n"
    "from its MS-DOS and PE headers, reading at most 312 bytes of it. One line per answer, in\n"
    "the order given: the bitness (64, 32, or 0 for anything else), a tab, the path as given.\n"
    "Only regular files are opened: a device, pipe or socket is refused by its type, unopened.\n"
    "\n"
    "Paths:\n"
    "  PATH             a file; without -r a folder answers 0 like any path that is not a file\n";

// Sits between the Paths entries and the Options entries: BuildHelp appends it after the kPaths
// rows and before the kOptions rows, so the input rules read as part of the Paths section.
constexpr std::string_view kHelpAfterPaths =
    "Standard input is read as bytes. A UTF-8 byte order mark at its start is dropped; one that\n"
    "starts with the UTF-16 mark (bytes FF FE) is read as UTF-16 and its paths taken as UTF-8\n"
    "(on Windows, in the ANSI code page). A path longer than the system's longest path answers\n"
    "0 with cannot-open:name-too-long and its first bytes; the rest of it is skipped unread.\n"
    "Each complete path is answered before the tool waits for more input.\n"
    "\n"
    "Options:\n";

// Closes the help after the last option row: reason words, the --details fields, exit codes and
// examples, which belong to no single table entry and so are not generated from kOptions.
constexpr std::string_view kHelpEnd =
    "\n"
    "Reason words (--explain, and \"reason\" in jsonl):\n"
    "  pe32+                      64: a PE32+ image (optional header magic 0x20b)\n"
    "  pe32                       32: a PE32 image (magic 0x10b)\n"
    "  cannot-open:missing        0: empty path, no such file or folder on the way\n"
    "  cannot-open:access-denied  0: the file may not be read\n"
    "  cannot-open:folder         0: a folder (without -r)\n"
    "  cannot-open:in-use         0: another program holds the file without read sharing\n"
    "  cannot-open:not-a-file     0: a device, pipe or socket, refused unread (or, in a\n"
    "                             walk, an entry that changed its type after the listing)\n"
    "  cannot-open:loop           0: too many symbolic links, or with -r a folder the walk\n"
    "                             is already inside, not entered\n"
    "  cannot-open:name-too-long  0: a path or a name longer than the system takes\n"
    "  cannot-open                0: the open failed for another reason\n"
    "  short-dos-header           0: fewer than 64 bytes, or the first read failed\n"
    "  no-mz-signature            0: the file does not start with \"MZ\"\n"
    "  negative-e_lfanew          0: the NT headers' offset e_lfanew is negative\n"
    "  short-nt-headers           0: fewer than 248 bytes from e_lfanew on\n"
    "  no-pe-signature            0: no \"PE\\0\\0\" at e_lfanew\n"
    "  rom-image                  0: a ROM image (magic 0x107)\n"
    "  unknown-magic:0xHHHH       0: any other magic, as four lower-case hex digits\n"
    "\n"
    "Details (--details): seven more columns, each a tab and a word, in this order (in jsonl\n"
    "members of these names); \"-\" (null in jsonl) where a field does not apply, as for a file\n"
    "that answers 0. The file is read again for them: at most 5 reads and 4448 bytes.\n"
    "  machine        the COFF machine: i386, amd64, arm64, armnt, thumb, ia64, riscv64,\n"
    "                 loongarch64, ... or 0xHHHH; arm64ec (x86-64 header) or arm64x (ARM64\n"
    "                 header) where the load configuration has hybrid metadata, i386-chpe\n"
    "                 for an x86 header\n"
    "  kind           exe, dll, driver (native subsystem) or efi (EFI subsystems)\n"
    "  subsystem      windows-gui, windows-cui, native, efi-application,\n"
    "                 efi-boot-service-driver, efi-runtime-driver, efi-rom, posix-cui,\n"
    "                 os2-cui, windows-ce-gui, xbox, windows-boot-application,\n"
    "                 native-windows, unknown or 0xHHHH\n"
    "  clr            a .NET image's platform from its CLR header: anycpu,\n"
    "                 anycpu-prefer32, x86, or the header's machine (mixed mode, or IL\n"
    "                 built for x64 or ARM64)\n"
    "  runs-as        what x86-64 Windows 10 and 11 make of it, read as their loader reads\n"
    "                 it: 64 (runs as, or loads into, a 64-bit process), 32 (a 32-bit\n"
    "                 process under WOW64) or no\n"
    "  runs-as-arm64  the same on ARM64 Windows 11 (x86-64 and x86 code run emulated there)\n"
    "  layout         ok, or the part that could not be followed, a colon and the problem:\n"
    "                 optional-header, section-table, clr-header or load-config; too-small,\n"
    "                 past-end, unmapped (outside the image), runs-out (starts in a section\n"
    "                 and runs out of it), overflow or out-of-reach. Such an image runs as\n"
    "                 no, but for those the loader reads past: optional-header:too-small,\n"
    "                 clr-header:unmapped (a CLR directory the loader does not use) and\n"
    "                 load-config:unmapped (nothing to read outside the image)\n"
    "\n"
    "Exit codes:\n"
    "  0  every path was answered (and, with --require, every answer was BITS and every\n"
    "     condition held)\n"
    "  1  --require was given and some answer differed (0 included) or some condition failed\n"
    "  2  bad command line, with a one-line message naming the bad option; nothing probed\n"
    "  3  standard input could not be read, or held a line that is no path (a NUL in a '-'\n"
    "     list, UTF-16 that does not decode), or standard output could not be written\n"
    "  4  the tool itself failed (out of memory, or out of file descriptors even for one\n"
    "     read at a time): the answers written are not all of them\n"
    "When the reader of a pipe on standard output goes away, the tool ends silently by\n"
    "SIGPIPE, as other filters do (status 141 in a shell); where SIGPIPE is ignored, and on\n"
    "Windows, that is an output failure, exit code 3.\n"
    "\n"
    "Lines end with a line feed on every platform.\n"
    "\n"
    "On Windows paths are Unicode, whatever the code page: paths on the command line, on\n"
    "standard input and found by -r are UTF-8, and so is the output into a pipe or a file;\n"
    "a console is read and written as Unicode text, so that every name shows. A path given\n"
    "keeps the meaning Windows gives it (\"a.exe.\" opens a.exe) and may be longer than 260\n"
    "characters, with or without \\\\?\\ before it.\n"
    "\n"
    "Examples:\n"
    "  quorvel-probe -r --require 64 build/bin       fail unless every file is 64-bit\n"
    "  find . -name '*.dll' -print0 | quorvel-probe -0 --format jsonl\n"
    "  quorvel-probe -r --require runs-as=64 plugins   every file runs as, or loads into, a\n"
    "                                                  64-bit x86-64 process (.NET AnyCPU too)\n"
    "  quorvel-probe -r --require machine=arm64,arm64x dist/arm64\n"
    "                                                  every file is native ARM64 or ARM64X\n";

// Where an entry's help starts: names that reach it stand on a line of their own.
constexpr std::size_t kHelpColumn = 19;

// Writes one row per table entry of the given section, in table order: two spaces, the names from
// OptionNames, then padding to kHelpColumn. For "-r, --recursive" (15 characters) the row start is
// 17 wide, and 17 + 2 is not over 19, so 2 spaces pad it to the column.
void AppendHelpEntries(std::string& out, HelpSection section) {
  for (const OptionSpec& option : kOptions) {
    if (option.section != section) continue;
    const std::size_t start = out.size();
    out += "  ";
    out += OptionNames(option);
    // The + 2 keeps at least two spaces between names and help. A longer start such as "
    // --require FIELD=VALUE[,VALUE]..." gets a line of its own, and the help begins on the next
    // line, indented to the column.
    if (out.size() - start + 2 > kHelpColumn) {
      out += '\n';
      out.append(kHelpColumn, ' ');
    } else {
      out.append(kHelpColumn - (out.size() - start), ' ');
    }
    // Each newline inside an entry's help is followed by kHelpColumn spaces, so continuation lines
    // line up under the first. The help strings carry no trailing newline; the row's own newline
    // is added after the loop.
    for (const char c : option.help) {
      out += c;
      if (c == '\n') out.append(kHelpColumn, ' ');
    }
    out += '\n';
  }
}

// Order of assembly: opening text, kPaths rows, the text after the paths, kOptions rows, closing
// text. Moving an entry between sections in kOptions moves it in the help with no other change.
std::string BuildHelp() {
  std::string help(kHelpStart);
  AppendHelpEntries(help, HelpSection::kPaths);
  help += kHelpAfterPaths;
  AppendHelpEntries(help, HelpSection::kOptions);
  help += kHelpEnd;
  return help;
}

// Joined at compile time with the build's version macro; the #error above stops a build that does
// not define it.
constexpr std::string_view kVersion = "quorvel-probe " QUORVEL_PROBE_VERSION "\n";

// An argument that spells an entry of the table, with the value it carries when it takes one.
struct OptionMatch {
  // Null when no entry matched; ParseArguments then treats the argument as a path or as an unknown
  // option.
  const OptionSpec* option = nullptr;
  // Only an entry that takes a value can match joined; for a separate value, ParseArguments takes
  // the next argument instead.
  bool joined = false;     // the value is part of the argument: "--format=jsonl", "-j8"
  // May be empty, as for "--format=", which Apply then rejects like any other value it does not
  // take.
  std::string_view value;  // when joined
};

// Walks the table in order and returns the first entry that matches. An exact short or long name
// is tried first; then, only for entries that take a value, "--name=value" and "-Xvalue". So "-j8"
// gives -j with "8", and "--jobs=4" gives "4". "--jobsx" matches nothing, since the long form
// needs '=' and "-j" is not its prefix. The two kRequire rows share their names, so the first one
// always wins; both carry the same action.
OptionMatch FindOption(std::string_view arg) {
  for (const OptionSpec& option : kOptions) {
    if ((!option.short_name.empty() && arg == option.short_name) ||
        (!option.long_name.empty() && arg == option.long_name)) {
      return {&option, false, {}};
    }
    if (option.argument.empty()) continue;
    const std::string_view long_name = option.long_name;
    if (!long_name.empty() && arg.size() > long_name.size() && arg.substr(0, long_name.size()) == long_name &&
        arg[long_name.size()] == '=') {
      return {&option, true, arg.substr(long_name.size() + 1)};
    }
    // After a one-letter name the value follows at once, as make and xargs -P take -j8.
    const std::string_view short_name = option.short_name;
    if (!short_name.empty() && arg.size() > short_name.size() && arg.substr(0, short_name.size()) == short_name) {
      return {&option, true, arg.substr(short_name.size())};
    }
  }
  // An empty argument also ends here, because every name compared against it must be non-empty;
  // ParseArguments then takes it as a path.
  return {};
}

// Built by appending: GCC 12 at -O3 misreads "'" + std::string(text) as an overlapping copy.
// Control bytes are written as escapes, so that the message stays on its one line.
std::string Quoted(std::string_view text) {
  // Wraps text in single quotes for an error message. Tab, CR and LF become \t, \r, \n; other
  // control bytes and 0x7F become \x and two hex digits; bytes 0x80 and up pass through unchanged.
  // For example, a, 0x01, b comes out as 'a\x01b'.
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '\'';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\n') {
      quoted += "\\n";
    } else if (byte == '\r') {
      quoted += "\\r";
    } else if (byte == '\t') {
      quoted += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      quoted += "\\x";
      AppendHex(quoted, byte, 2);
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

// What one option does to the parse. value is the option's, when it takes one. False with a
// one-line error naming the option when the value is not one it takes.
bool Apply(OptionAction action, std::string_view value, Options& options, bool& paths_only, bool& stdin_named,
           std::string& error) {
  // Flags are set with no value check: giving one twice is the same as giving it once. Only
  // --format, --require and --jobs look at their value.
  switch (action) {
    case OptionAction::kStdinLines:
    case OptionAction::kStdinNul:
      // The second of '-' or '-0' is refused whichever came first, since both read the one
      // standard input.
      if (stdin_named) {
        error = "standard input ('-' or '-0') may be named only once";
        return false;
      }
      stdin_named = true;
      // The stdin operand is queued at this point among the paths, so the paths read from it are
      // answered in that place in the order.
      options.operands.push_back(
          {action == OptionAction::kStdinNul ? Operand::Kind::kStdinNul : Operand::Kind::kStdinLines, {}});
      return true;
    // From here ParseArguments looks up no more options, and every argument becomes a path
    // operand.
    case OptionAction::kEndOptions: paths_only = true; return true;
    case OptionAction::kRecursive: options.recursive = true; return true;
    case OptionAction::kExplain: options.explain = true; return true;
    case OptionAction::kNull: options.null_terminated = true; return true;
    case OptionAction::kDetails: options.details = true; return true;
    case OptionAction::kHelp: options.help = true; return true;
    case OptionAction::kVersion: options.version = true; return true;
    case OptionAction::kFormat:
      if (value == "tsv") {
        options.format = OutputFormat::kTsv;
      } else if (value == "jsonl") {
        options.format = OutputFormat::kJsonl;
      } else {
        error = "option '--format' takes tsv or jsonl, not " + Quoted(value);
        return false;
      }
      return true;
    case OptionAction::kRequire:
      // The FIELD=VALUE form is tried before 64 and 32. Conditions pile up, every one kept, while
      // a later bare 64 or 32 replaces an earlier one.
      if (LooksLikeFieldCondition(value)) {
        FieldCondition condition;
        if (!ParseFieldCondition(value, condition, error)) return false;
        options.conditions.push_back(std::move(condition));
        // Setting details here means a condition alone is enough to turn the extra columns on.
        options.details = true;  // the condition is on the details: they are read and shown
      } else if (value == "64") {
        options.required_bitness = 64;
      } else if (value == "32") {
        options.required_bitness = 32;
      } else {
        error = "option '--require' takes 64, 32 or FIELD=VALUE, not " + Quoted(value);
        return false;
      }
      return true;
    case OptionAction::kJobs: {
      // from_chars takes no sign, space or leading '+'. Overflow sets a failure, and stop != end
      // rejects trailing text such as "8x". The empty check catches "-j=" style values and
      // "--jobs=".
      unsigned jobs = 0;
      const char* const end = value.data() + value.size();
      const auto [stop, failure] = std::from_chars(value.data(), end, jobs);
      if (value.empty() || failure != std::errc{} || stop != end || jobs < 1 || jobs > kMostJobs) {
        error = "option '--jobs' takes a number from 1 to 256, not " + Quoted(value);
        return false;
      }
      options.jobs = jobs;
      return true;
    }
  }
  // Reached only for an action value not named in the switch; such a value changes nothing and is
  // accepted.
  return true;
}

}  // namespace

// Chosen at compile time. ParseArguments takes the rules as a parameter, so a caller can parse
// with Windows rules on any platform.
PathRules NativePathRules() {
#ifdef _WIN32
  return PathRules::kWindows;
#else
  return PathRules::kPosix;
#endif
}

// The same array the parser and help read, so callers see exactly the accepted spellings.
std::span<const OptionSpec> OptionTable() { return kOptions; }

// Short name, ", " only when both names exist, long name, then a space and the value's name,
// giving for example "-j, --jobs N", "--explain", "-" or "--".
std::string OptionNames(const OptionSpec& option) {
  std::string names(option.short_name);
  if (!names.empty() && !option.long_name.empty()) names += ", ";
  names += option.long_name;
  if (!option.argument.empty()) {
    names += ' ';
    names += option.argument;
  }
  return names;
}

// Built once, on the first call, into a function-local static whose initialization C++ makes
// thread-safe; the returned view stays valid for the rest of the program.
std::string_view HelpText() {
  static const std::string help = BuildHelp();
  return help;
}
std::string_view VersionText() { return kVersion; }

// argv[0] is skipped. Each failure path returns a copy of parsed with error set and ok still
// false; the options filled in so far are in it, but ok tells whether to use them.
ParsedArguments ParseArguments(int argc, const char* const* argv, PathRules rules) {
  ParsedArguments parsed;
  Options& options = parsed.options;
  const auto fail = [&](std::string message) {
    parsed.error = std::move(message);
    return parsed;
  };
  bool paths_only = false;
  bool stdin_named = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!paths_only) {
      const OptionMatch match = FindOption(arg);
      if (match.option != nullptr) {
        const OptionSpec& option = *match.option;
        std::string_view value = match.value;
        // The next argument is the value whatever it looks like: "--require 64" takes no path.
        if (!option.argument.empty() && !match.joined) {
          if (i + 1 >= argc) {
            // Uses long_name: each entry that takes a value (--format, --require, --jobs) has one,
            // and missing says what the value may be.
            return fail("option '" + std::string(option.long_name) + "' needs a value: " + std::string(option.missing));
          }
          value = argv[++i];
        }
        std::string error;
        // Apply may set paths_only (for "--"), which the next loop turn reads before looking up
        // options.
        if (!Apply(option.action, value, options, paths_only, stdin_named, error)) return fail(std::move(error));
        continue;
      }
      // Only reached before "--". A lone "-" was already matched as standard input, so this
      // catches anything longer that starts with '-' and is not in the table.
      if (arg.size() >= 2 && arg[0] == '-') return fail("unknown option " + Quoted(arg));
    }
    // Applies to path operands even after "--". The message explains how a backslash before a
    // closing quote merges arguments.
    if (rules == PathRules::kWindows && arg.find('"') != std::string_view::npos) {
      return fail("the path " + Quoted(arg) +
                  " holds a '\"', which no Windows path can: a backslash before a closing quote"
                  " escapes the quote (write \"dir\\\\\" or \"dir\" instead of \"dir\\\"), so the"
                  " arguments after it became part of this one");
    }
    options.operands.push_back({Operand::Kind::kPath, std::string(arg)});
  }
  // --help or --version alone needs no operand. A standard-input operand counts as one, so "-"
  // alone passes, while "--" alone fails here.
  if (options.operands.empty() && !options.help && !options.version) {
    return fail("no PATH given ('-' reads paths from standard input)");
  }
  // Reached only when no rule failed; the caller reads ok before using the options.
  parsed.ok = true;
  return parsed;
}

}  // namespace quorvel::cli
