// Where the tool reads paths from and writes its lines to: the process's streams in main()
// (cli/std_streams.h), strings in the tests.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvel::cli {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to count bytes; 0 at the end of the input or on an error (then failed() says which).
  [[nodiscard]] virtual std::size_t Read(char* buffer, std::size_t count) = 0;
  [[nodiscard]] virtual bool failed() const = 0;
  // Whether a Read now might wait for the writer. The answers owed go out before such a read,
  // since the writer may be waiting for them before it sends more (a coprocess). A source that
  // cannot tell says it might.
  [[nodiscard]] virtual bool MayWait() const { return true; }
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

}  // namespace quorvel::cli
