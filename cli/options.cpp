// The command line: options may stand anywhere among the paths until "--".
#include <charconv>
#include <string>

#include "cli/options.h"
#include "cli/text.h"

#ifndef QUORVEL_PROBE_VERSION
#error "the build defines QUORVEL_PROBE_VERSION from the project's version"
#endif

namespace quorvel::cli {
namespace {

constexpr std::string_view kHelp =
    "Usage: quorvel-probe [OPTION]... PATH...\n"
    "Tells for each PATH whether it is a 64-bit or a 32-bit Windows program file (PE32+ or PE32)\n"
    "from its MS-DOS and PE headers, reading at most 312 bytes of it. One line per answer, in\n"
    "the order given: the bitness (64, 32, or 0 for anything else), a tab, the path as given.\n"
    "Only regular files are opened: a device, pipe or socket is refused by its type, unopened.\n"
    "\n"
    "Paths:\n"
    "  PATH             a file; without -r a folder answers 0 like any path that is not a file\n"
    "  -                read newline-separated paths from standard input, at this place in the\n"
    "                   order; a carriage return before the newline is dropped, empty lines\n"
    "                   skipped. A line holding a NUL byte is no path: it is not answered, a\n"
    "                   message names it, and the exit code is 3\n"
    "  -0               read NUL-separated paths from standard input (find -print0); empty\n"
    "                   entries skipped\n"
    "  --               every later argument is a path, even one that starts with '-'\n"
    "Standard input is read as bytes. A UTF-8 byte order mark at its start is dropped; one that\n"
    "starts with the UTF-16 mark (bytes FF FE) is read as UTF-16 and its paths taken as UTF-8\n"
    "(on Windows, in the ANSI code page). A path longer than the system's longest path answers\n"
    "0 with cannot-open:name-too-long and its first bytes; the rest of it is skipped unread.\n"
    "Each complete path is answered before the tool waits for more input.\n"
    "\n"
    "Options:\n"
    "  -r, --recursive  a folder stands for its files, walked recursively: within each folder\n"
    "                   entries go by name in byte order, a subfolder's files at its place.\n"
    "                   Symbolic links (and junctions) inside the tree are neither followed nor\n"
    "                   listed; devices, pipes and sockets are not listed. A folder that cannot\n"
    "                   be listed answers 0 on a line of its own, and so does a folder the walk\n"
    "                   is already inside (a loop). A folder named on the command line is walked\n"
    "                   even when it is reached through a link. On Windows each entry is opened\n"
    "                   by exactly the name it is listed under (\"a.exe.\" is not \"a.exe\", and\n"
    "                   \"nul.exe\" is no device), at any depth and path length\n"
    "  --explain        add a third column, a tab and the reason word (below)\n"
    "  --format FORMAT  tsv (the default): the columns above. A path that holds a tab, CR or\n"
    "                   LF, or starts with '\"', is written in double quotes with the escapes\n"
    "                   \\t \\r \\n \\\" \\\\; any other path goes out with its bytes unchanged.\n"
    "                   jsonl: one JSON object per line with \"path\", \"bitness\" and \"reason\".\n"
    "                   JSON paths are UTF-8; a byte that is not text there becomes\n"
    "                   \\udc80..\\udcff\n"
    "  -z, --null       end each answer with a NUL instead of a line feed, and write TSV paths\n"
    "                   as their bytes, never quoted (as find -print0 and xargs -0 expect)\n"
    "  --require BITS   BITS is 64 or 32: exit with 1 when any answer differs, after printing\n"
    "                   every line\n"
    "  --details        add the fields below, about what the file really runs as\n"
    "  --require FIELD=VALUE[,VALUE]...\n"
    "                   exit with 1 unless FIELD (one of the --details fields) is one of the\n"
    "                   VALUEs on every line; implies --details. May be given more than once:\n"
    "                   every condition must hold\n"
    "  -j, --jobs N     read up to N files at once (1 to 256, default 16): on a cold cache\n"
    "                   the device serves many reads in the time of one (files that come\n"
    "                   from the page cache are read one after another, which costs less).\n"
    "                   The answers, their order and the exit code are the same for every\n"
    "                   N; -j 1 never reads two files at once\n"
    "  -h, --help       print this text and exit\n"
    "  --version        print the version and exit\n"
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
    "                 past-end, unmapped, overflow or out-of-reach. Such an image runs as\n"
    "                 no, but for those the loader reads past: optional-header:too-small,\n"
    "                 clr-header:unmapped (a CLR directory the loader does not use) and\n"
    "                 load-config:unmapped where the record begins outside the image\n"
    "\n"
    "Exit codes:\n"
    "  0  every path was answered (and, with --require, every answer was BITS and every\n"
    "     condition held)\n"
    "  1  --require was given and some answer differed (0 included) or some condition failed\n"
    "  2  bad command line, with a one-line message naming the bad option; nothing probed\n"
    "  3  standard input could not be read, or held a line that is no path (a NUL in a '-'\n"
    "     list, UTF-16 that does not decode), or standard output could not be written\n"
    "  4  the tool itself failed (out of memory): the answers written are not all of them\n"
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

constexpr std::string_view kVersion = "quorvel-probe " QUORVEL_PROBE_VERSION "\n";

// The value of an option given as "--name=value" or as "--name value".
struct ValueLookup {
  bool found = false;
  std::string_view value;
};

ValueLookup OptionValue(std::string_view name, std::string_view arg, int argc, const char* const* argv, int& i) {
  if (arg == name) {
    if (i + 1 >= argc) return {};
    ++i;
    return {true, argv[i]};
  }
  return {true, arg.substr(name.size() + 1)};
}

bool IsOption(std::string_view arg, std::string_view name) {
  return arg == name || (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=');
}

// Built by appending: GCC 12 at -O3 misreads "'" + std::string(text) as an overlapping copy.
// Control bytes are written as escapes, so that the message stays on its one line.
std::string Quoted(std::string_view text) {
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

}  // namespace

PathRules NativePathRules() {
#ifdef _WIN32
  return PathRules::kWindows;
#else
  return PathRules::kPosix;
#endif
}

std::string_view HelpText() { return kHelp; }
std::string_view VersionText() { return kVersion; }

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
    if (paths_only || arg.size() < 2 || arg[0] != '-') {
      if (!paths_only && arg == "-") {
        if (stdin_named) return fail("standard input ('-' or '-0') may be named only once");
        stdin_named = true;
        options.operands.push_back({Operand::Kind::kStdinLines, {}});
      } else {
        if (rules == PathRules::kWindows && arg.find('"') != std::string_view::npos) {
          return fail("the path " + Quoted(arg) +
                      " holds a '\"', which no Windows path can: a backslash before a closing quote"
                      " escapes the quote (write \"dir\\\\\" or \"dir\" instead of \"dir\\\"), so the"
                      " arguments after it became part of this one");
        }
        options.operands.push_back({Operand::Kind::kPath, std::string(arg)});
      }
      continue;
    }
    if (arg == "--") {
      paths_only = true;
    } else if (arg == "-0") {
      if (stdin_named) return fail("standard input ('-' or '-0') may be named only once");
      stdin_named = true;
      options.operands.push_back({Operand::Kind::kStdinNul, {}});
    } else if (arg == "-r" || arg == "--recursive") {
      options.recursive = true;
    } else if (arg == "-z" || arg == "--null") {
      options.null_terminated = true;
    } else if (arg == "--explain") {
      options.explain = true;
    } else if (arg == "--details") {
      options.details = true;
    } else if (arg == "-h" || arg == "--help") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg.substr(0, 2) == "-j" || IsOption(arg, "--jobs")) {
      // -j N, -jN, --jobs N or --jobs=N, as make and xargs -P take it.
      const bool attached = arg.size() > 2 && arg[1] == 'j';
      const ValueLookup value = attached ? ValueLookup{true, arg.substr(2)}
                                         : OptionValue(arg[1] == 'j' ? "-j" : "--jobs", arg, argc, argv, i);
      if (!value.found) return fail("option '--jobs' needs a value: how many files to read at once, 1 to 256");
      unsigned jobs = 0;
      const char* const end = value.value.data() + value.value.size();
      const auto [stop, error] = std::from_chars(value.value.data(), end, jobs);
      if (value.value.empty() || error != std::errc{} || stop != end || jobs < 1 || jobs > kMostJobs) {
        return fail("option '--jobs' takes a number from 1 to 256, not " + Quoted(value.value));
      }
      options.jobs = jobs;
    } else if (IsOption(arg, "--format")) {
      const ValueLookup value = OptionValue("--format", arg, argc, argv, i);
      if (!value.found) return fail("option '--format' needs a value: tsv or jsonl");
      if (value.value == "tsv") {
        options.format = OutputFormat::kTsv;
      } else if (value.value == "jsonl") {
        options.format = OutputFormat::kJsonl;
      } else {
        return fail("option '--format' takes tsv or jsonl, not " + Quoted(value.value));
      }
    } else if (IsOption(arg, "--require")) {
      const ValueLookup value = OptionValue("--require", arg, argc, argv, i);
      if (!value.found) return fail("option '--require' needs a value: 64 or 32");
      if (LooksLikeFieldCondition(value.value)) {
        FieldCondition condition;
        std::string error;
        if (!ParseFieldCondition(value.value, condition, error)) return fail(error);
        options.conditions.push_back(std::move(condition));
        options.details = true;  // the condition is on the details: they are read and shown
      } else if (value.value == "64") {
        options.required_bitness = 64;
      } else if (value.value == "32") {
        options.required_bitness = 32;
      } else {
        return fail("option '--require' takes 64, 32 or FIELD=VALUE, not " + Quoted(value.value));
      }
    } else {
      return fail("unknown option " + Quoted(arg));
    }
  }
  if (options.operands.empty() && !options.help && !options.version) {
    return fail("no PATH given ('-' reads paths from standard input)");
  }
  parsed.ok = true;
  return parsed;
}

}  // namespace quorvel::cli
