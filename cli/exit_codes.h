// quorvel-probe's exit codes, documented in the help text; scripts branch on them.
#pragma once

namespace quorvel::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitRequirementFailed = 1;  // --require and some answer differed
inline constexpr int kExitUsage = 2;              // bad command line: nothing was probed
inline constexpr int kExitIoError = 3;            // standard input or output failed, or the input held no list
inline constexpr int kExitInternal = 4;           // the tool itself failed (out of memory): answers incomplete

}  // namespace quorvel::cli
