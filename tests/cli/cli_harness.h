// Runs quorvel-probe's logic in-process over string streams, and builds small file trees with
// the paths the tool takes: raw bytes on POSIX, UTF-8 on Windows (made UTF-16 for the wide
// calls), so that the same tests cover names beyond ASCII on both.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <direct.h>
#include <windows.h>

#include "cli/paths_win32.h"
#else
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "cli/byte_streams.h"
#include "cli/cli.h"
#include "cli/options.h"
#include "tests/support/emulation.h"
#include "tests/support/pe_fixtures.h"

namespace quorvel::testing {

#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// Hands out its text in pieces of at most `piece` bytes, to put record boundaries anywhere.
class StringSource final : public cli::ByteSource {
 public:
  explicit StringSource(std::string text = {}, std::size_t piece = 1 << 20, bool fail_at_end = false)
      : text_(std::move(text)), piece_(piece), fail_at_end_(fail_at_end) {}
  std::size_t Read(char* buffer, std::size_t count) override {
    const std::size_t n = std::min({count, piece_, text_.size() - at_});
    text_.copy(buffer, n, at_);
    at_ += n;
    if (n == 0 && fail_at_end_) failed_ = true;
    return n;
  }
  bool failed() const override { return failed_; }
  bool MayWait() const override { return false; }  // all of it is there

 private:
  std::string text_;
  std::size_t piece_;
  bool fail_at_end_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

class StringSink final : public cli::ByteSink {
 public:
  explicit StringSink(bool refuse = false) : refuse_(refuse) {}
  bool Write(std::string_view bytes) override {
    ++writes;
    if (refuse_) return false;
    text.append(bytes);
    return true;
  }
  std::string text;
  int writes = 0;

 private:
  bool refuse_;
};

struct ToolResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

inline ToolResult RunTool(std::vector<std::string> args, probe::FileAccess& files, cli::ByteSource& in) {
  std::vector<const char*> argv{"quorvel-probe"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  StringSink out;
  StringSink err;
  ToolResult result;
  result.exit_code = cli::Main(static_cast<int>(argv.size()), argv.data(), files, {in, out, err});
  result.out = out.text;
  result.err = err.text;
  return result;
}

inline ToolResult RunTool(std::vector<std::string> args, probe::FileAccess& files, std::string stdin_text = {}) {
  StringSource in(std::move(stdin_text));
  return RunTool(std::move(args), files, in);
}

// On the real file system. Under the emulator every read is slow enough for the tool to hand
// reads to its threads, which the emulator cannot run: there the tool reads on its own thread,
// as with -j 1 (a -j among the arguments, later, still wins). Its threads are tested natively.
inline ToolResult RunTool(std::vector<std::string> args, std::string stdin_text = {}) {
  if (UnderEmulation()) args.insert(args.begin(), {"-j", "1"});
  return RunTool(std::move(args), cli::ToolFileAccess(), std::move(stdin_text));
}

// The tool in-process on the real file system, as on a slow device: every read counts as one
// that waited for the device, so that the reads go to the threads from the first few on, as on a
// cold cache (a warm one keeps them on the tool's own thread, where a test would prove nothing);
// and every open takes slow_open longer, the file held open meanwhile. The answers go to sink
// when one is given, else into the result.
inline ToolResult RunOnASlowDevice(const std::vector<std::string>& args, cli::ByteSource& in,
                                   cli::ByteSink* sink = nullptr,
                                   std::chrono::microseconds slow_open = std::chrono::microseconds{0}) {
  std::vector<const char*> argv{"quorvel-probe"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  cli::ParsedArguments parsed = cli::ParseArguments(static_cast<int>(argv.size()), argv.data());
  EXPECT_TRUE(parsed.ok) << parsed.error;
  parsed.options.device_read = std::chrono::microseconds{0};
  parsed.options.slow_open = slow_open;
  StringSink out;
  StringSink err;
  ToolResult result;
  result.exit_code = cli::Run(parsed.options, cli::ToolFileAccess(), {in, sink != nullptr ? *sink : out, err});
  result.out = out.text;
  result.err = err.text;
  return result;
}

inline std::string Join(const std::string& folder, const std::string& name) { return folder + kSeparator + name; }

inline bool WriteBytes(const std::string& path, const Bytes& bytes) {
#ifdef _WIN32
  std::FILE* file = _wfopen(cli::WideFromUtf8(path).c_str(), L"wb");
#else
  std::FILE* file = std::fopen(path.c_str(), "wb");
#endif
  if (file == nullptr) return false;
  // An empty vector may hold no buffer at all, and fwrite must not be given a null one.
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

inline bool MakeFolder(const std::string& path) {
#ifdef _WIN32
  return _wmkdir(cli::WideFromUtf8(path).c_str()) == 0;
#else
  return ::mkdir(path.c_str(), 0700) == 0;
#endif
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start != text.size()) lines.push_back(text.substr(start) + "<no newline>");
  return lines;
}

// Files and folders the tool may not read, on both platforms. On POSIX a mode of 0 does it, but
// root passes over modes (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH): a PermissionsApply scope
// takes those two capabilities out of the calling thread's effective set for its life, and the
// threads that thread starts inherit that set. On Windows a file or folder held open without
// sharing cannot be opened for reading.

#ifdef _WIN32
class PermissionsApply {
 public:
  bool ok() const { return true; }
};

class Unreadable {
 public:
  explicit Unreadable(const std::string& path)
      : handle_(CreateFileW(cli::WideFromUtf8(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
  Unreadable(const Unreadable&) = delete;
  Unreadable& operator=(const Unreadable&) = delete;
  ~Unreadable() {
    if (ok()) CloseHandle(handle_);
  }
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};
#else
class PermissionsApply {
 public:
  PermissionsApply() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
      lowered[capability / 32].effective &= ~(1u << (capability % 32));
    }
    ok_ = ::syscall(SYS_capset, &header_, lowered) == 0;
  }
  PermissionsApply(const PermissionsApply&) = delete;
  PermissionsApply& operator=(const PermissionsApply&) = delete;
  ~PermissionsApply() {
    if (ok_) (void)::syscall(SYS_capset, &header_, saved_);  // back as it was: still permitted
  }
  bool ok() const { return ok_; }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool ok_ = false;
};

class Unreadable {
 public:
  explicit Unreadable(std::string path) : path_(std::move(path)) {
    struct stat info {};
    ok_ = ::stat(path_.c_str(), &info) == 0 && ::chmod(path_.c_str(), 0) == 0;
    mode_ = info.st_mode & 07777;
  }
  Unreadable(const Unreadable&) = delete;
  Unreadable& operator=(const Unreadable&) = delete;
  ~Unreadable() {
    if (ok_) (void)::chmod(path_.c_str(), mode_);  // so that the temp folder can be removed
  }
  bool ok() const { return ok_; }

 private:
  std::string path_;
  mode_t mode_ = 0;
  bool ok_ = false;
};
#endif

}  // namespace quorvel::testing
