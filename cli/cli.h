// quorvel-probe's entry points, kept out of main() so that the whole tool runs in-process under
// test: where the paths come from, the folder walk, the answers and the exit codes. main.cpp only
// wires the process's standard streams to Main(). The command line is cli/options.h, the streams
// cli/byte_streams.h, the exit codes cli/exit_codes.h and the output's words cli/text.h.
#pragma once

#include <climits>
#include <cstddef>

#include "cli/byte_streams.h"
#include "cli/exit_codes.h"
#include "cli/options.h"
#include "probe/file_access.h"

namespace quorvel::cli {

// The longest path the platform opens, in bytes. A record of standard input longer than that
// cannot be a path: it answers 0 with its first kLongestPath bytes, and the rest of it is skipped
// without being kept, so that a list with no separator in it costs no more memory than one block.
#ifdef _WIN32
inline constexpr std::size_t kLongestPath = 32767 * 3;  // 32,767 UTF-16 units, at most 3 bytes each in UTF-8
#else
inline constexpr std::size_t kLongestPath = PATH_MAX - 1;  // PATH_MAX counts the terminator
#endif

// The file access the tool runs on: the system back end, over paths in UTF-8 on Windows too
// (see --help), where a typed path of any length keeps the meaning Windows gives it.
[[nodiscard]] probe::FileAccess& ToolFileAccess();

// Probes what the options name, in order, and writes one line per answer. Returns the exit code.
[[nodiscard]] int Run(const Options& options, probe::FileAccess& files, const Streams& streams);

// The whole tool: parses argv, answers --help and --version, reports usage errors, runs.
[[nodiscard]] int Main(int argc, const char* const* argv, probe::FileAccess& files, const Streams& streams);

}  // namespace quorvel::cli
