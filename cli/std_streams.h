// The process's standard streams as the tool's byte source and sinks.
#pragma once

#include <cstdio>
#include <string>

#include "cli/byte_streams.h"

namespace quorvel::cli {

// Reads the bytes as they are, except from a Windows console, whose typed text is read as
// UTF-16 through ReadConsoleW and handed on as UTF-8, the tool's form of a path. There Ctrl+Z
// ends the input.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(std::FILE* file);
  std::size_t Read(char* buffer, std::size_t count) override;
  bool failed() const override;
  // Asks the system whether input is there: poll, or on Windows PeekNamedPipe for a pipe.
  bool MayWait() const override;

 private:
  std::FILE* file_;
  bool failed_ = false;
#ifdef _WIN32
  void* console_ = nullptr;  // the console's handle, when the stream is one
  std::string pending_;      // typed text converted and not yet handed on
  wchar_t high_surrogate_ = 0;  // the first half of a pair whose second half is still to come
  bool ended_ = false;
#endif
};

// Writes the bytes as they are, except into a Windows console, which is given the UTF-8 text
// as UTF-16 through WriteConsoleW: the console then shows every name, whatever its code page.
class FileSink final : public ByteSink {
 public:
  explicit FileSink(std::FILE* file);
  bool Write(std::string_view bytes) override;

 private:
  std::FILE* file_;
#ifdef _WIN32
  void* console_ = nullptr;  // the console's handle, when the stream is one
  std::string pending_;      // the start of a character whose last bytes are still to come
#endif
};

// Takes the C library's buffering off standard input and output (the tool has its own blocks),
// and puts the standard streams in binary mode on Windows: paths are read with their bytes exactly
// (a NUL, a carriage return), and lines, messages included, end with a line feed everywhere.
void PrepareStandardStreams();

}  // namespace quorvel::cli
