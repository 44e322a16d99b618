#include "cli/std_streams.h"

#include <algorithm>
#include <cerrno>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "cli/paths_win32.h"
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace quorvel::cli {

// One read of the descriptor, not fread: fread goes on reading until count bytes have come, so a
// writer that sends one path and waits for its answer (a coprocess) would wait for ever.
static std::size_t ReadOnce(std::FILE* file, char* buffer, std::size_t count, bool& failed) {
  const int fd = fileno(file);
  for (;;) {
#ifdef _WIN32
    const int got = _read(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(count, 1u << 30)));
#else
    const ssize_t got = ::read(fd, buffer, count);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor left non-blocking by whoever passed it on: wait until there is input.
      pollfd wait{fd, POLLIN, 0};
      (void)::poll(&wait, 1, -1);  // whatever it says, the read after it tells
      continue;
    }
#endif
    if (got < 0) {
      failed = true;
      return 0;
    }
    return static_cast<std::size_t>(got);
  }
}

#ifdef _WIN32
namespace {

// How many bytes at the end of text are the start of a UTF-8 character cut short.
std::size_t CutCharacterLength(std::string_view text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0u) == 0x80u) continue;  // a continuation byte: look further back
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

// A console handle for a stream, or nullptr. GetConsoleMode answers for console handles only.
HANDLE ConsoleOf(std::FILE* file) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

}  // namespace

FileSource::FileSource(std::FILE* file) : file_(file), console_(ConsoleOf(file)) {}

std::size_t FileSource::Read(char* buffer, std::size_t count) {
  if (console_ == nullptr) return ReadOnce(file_, buffer, count, failed_);
  while (pending_.empty() && !ended_) {
    wchar_t typed[4096];
    typed[0] = high_surrogate_;
    const DWORD offset = high_surrogate_ != 0 ? 1 : 0;
    DWORD got = 0;
    if (!ReadConsoleW(console_, typed + offset, 4096 - offset, &got, nullptr)) {
      failed_ = true;
      return 0;
    }
    std::wstring_view text(typed, offset + got);
    high_surrogate_ = 0;
    if (got == 0) {
      ended_ = true;
    } else if (const std::size_t end = text.find(L'\x1a'); end != std::wstring_view::npos) {
      text = text.substr(0, end);  // Ctrl+Z: the end of the input, as in every console program
      ended_ = true;
    } else if (IS_HIGH_SURROGATE(text.back())) {
      high_surrogate_ = text.back();
      text.remove_suffix(1);
    }
    pending_ += Utf8FromWide(text);
  }
  const std::size_t n = std::min(count, pending_.size());
  pending_.copy(buffer, n);
  pending_.erase(0, n);
  return n;
}

bool FileSource::MayWait() const {
  if (console_ != nullptr) return pending_.empty() && !ended_;
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_)));
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
      return false;
    case FILE_TYPE_PIPE: {
      DWORD available = 0;
      // A pipe whose writer has gone: the read after it ends at once.
      if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) return GetLastError() != ERROR_BROKEN_PIPE;
      return available == 0;
    }
    default:  // a serial port, say: no way to ask
      return true;
  }
}

FileSink::FileSink(std::FILE* file) : file_(file), console_(ConsoleOf(file)) {}

bool FileSink::Write(std::string_view bytes) {
  if (console_ == nullptr) {
    // The tool hands over whole blocks; flushing each one keeps the answers flowing into a pipe.
    return std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size() && std::fflush(file_) == 0;
  }
  pending_.append(bytes);
  const std::size_t complete = pending_.size() - CutCharacterLength(pending_);
  const std::wstring text = WideFromUtf8(std::string_view(pending_).substr(0, complete));
  pending_.erase(0, complete);
  // Pieces of a size every console takes, never cutting a surrogate pair in two.
  constexpr std::size_t kPiece = 8192;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t count = std::min(kPiece, text.size() - at);
    if (at + count < text.size() && IS_HIGH_SURROGATE(text[at + count - 1])) --count;
    DWORD written = 0;
    if (!WriteConsoleW(console_, text.data() + at, static_cast<DWORD>(count), &written, nullptr) || written == 0) {
      return false;
    }
    at += written;
  }
  return true;
}
#else
FileSource::FileSource(std::FILE* file) : file_(file) {}

std::size_t FileSource::Read(char* buffer, std::size_t count) { return ReadOnce(file_, buffer, count, failed_); }

bool FileSource::MayWait() const {
  // Ready for reading also at the end of the input or on an error: the read after it ends at once.
  pollfd ready{fileno(file_), POLLIN, 0};
  return ::poll(&ready, 1, 0) != 1;
}

FileSink::FileSink(std::FILE* file) : file_(file) {}

bool FileSink::Write(std::string_view bytes) {
  // The tool hands over whole blocks; flushing each one keeps the answers flowing into a pipe.
  return std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size() && std::fflush(file_) == 0;
}
#endif

bool FileSource::failed() const { return failed_; }

void PrepareStandardStreams() {
  // The tool reads and writes in blocks of its own; the C library's buffers would only split
  // the reads into small ones (a system call per 4 KiB of paths) and copy the output once more.
  (void)std::setvbuf(stdin, nullptr, _IONBF, 0);   // nothing to do about a failure: slower, not wrong
  (void)std::setvbuf(stdout, nullptr, _IONBF, 0);
#ifdef _WIN32
  // Nothing to do about a failure: the streams then stay in text mode.
  (void)_setmode(_fileno(stdin), _O_BINARY);
  (void)_setmode(_fileno(stdout), _O_BINARY);
  (void)_setmode(_fileno(stderr), _O_BINARY);
#endif
}

}  // namespace quorvel::cli
