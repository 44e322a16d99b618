// Standard input as the bytes of a list of paths. A UTF-8 byte order mark at the start is dropped,
// since it would become part of the first path; a list that starts with the UTF-16 mark FF FE (as
// Windows PowerShell 5 writes them) is read as UTF-16 and handed on as UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cli/byte_streams.h"

namespace quorvel::cli {

class PathInput {
 public:
  explicit PathInput(ByteSource& in) : in_(in) {}

  // Up to count bytes (count >= 4); 0 at the end of the input, on an error, or at UTF-16 that
  // does not decode.
  [[nodiscard]] std::size_t Read(char* buffer, std::size_t count);

  // Whether the next read may wait for the writer (ByteSource::MayWait), who may be waiting for
  // answers before it sends more: they must go out first.
  bool may_wait() const { return in_.MayWait(); }
  bool utf16() const { return mode_ == Mode::kUtf16; }
  bool failed() const { return in_.failed(); }
  bool malformed() const { return malformed_; }

 private:
  enum class Mode : std::uint8_t { kUnknown, kBytes, kUtf16 };

  std::size_t ReadSource(char* buffer, std::size_t count);
  std::size_t ReadUtf16(char* buffer, std::size_t count);

  ByteSource& in_;
  Mode mode_ = Mode::kUnknown;
  bool malformed_ = false;
  std::vector<char> pending_;         // UTF-16 bytes read and not yet decoded
  std::uint32_t high_surrogate_ = 0;  // the first half of a pair, waiting for the second
};

}  // namespace quorvel::cli
