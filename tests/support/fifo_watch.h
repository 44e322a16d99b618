// What the POSIX tests watch for when a FIFO or a device takes a file's place: whether anything
// opened it (inotify reports every open of an inode, and none for a lookup by O_PATH), and
// whether a writer waiting on a FIFO was let go. Nothing here can hang a test: a writer still
// waiting at the end is let go by the test itself.
#pragma once

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace quorvel::testing {

// Counts the opens of one file system object from its inode's own events: whoever opens it,
// for whatever purpose, inotify reports IN_OPEN.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    watch_ = ::inotify_add_watch(fd_, path.c_str(), IN_OPEN);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  ~OpenWatch() { ::close(fd_); }
  bool ok() const { return fd_ >= 0 && watch_ >= 0; }
  int Opens() {
    alignas(inotify_event) char events[4096];
    int opens = 0;
    for (ssize_t got; (got = ::read(fd_, events, sizeof events)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if ((event->mask & IN_OPEN) != 0) ++opens;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return opens;
  }

 private:
  int fd_;
  int watch_ = -1;
};

// A writer blocked in opening a FIFO, as a program that feeds one waits for its reader. Opening
// the FIFO for reading lets it go. The constructor returns once the writer sleeps in the open.
class WaitingWriter {
 public:
  explicit WaitingWriter(std::string fifo)
      : fifo_(std::move(fifo)), held_(::open(fifo_.c_str(), O_PATH | O_CLOEXEC)) {
    thread_ = std::thread([this] {
      tid_ = static_cast<long>(::syscall(SYS_gettid));
      const int fd = ::open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);
      released_ = true;
      if (fd >= 0) ::close(fd);
    });
    // Until the writer's thread sleeps (in the open, the only thing it waits for), at most 10 s.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!released_ && std::chrono::steady_clock::now() < until && !Sleeping()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  WaitingWriter(const WaitingWriter&) = delete;
  WaitingWriter& operator=(const WaitingWriter&) = delete;
  ~WaitingWriter() {
    if (!released_) {
      // The test's own reader lets the writer go, whatever the FIFO is called by now; O_NONBLOCK:
      // it waits for nothing itself.
      const int fd = ::open(("/proc/self/fd/" + std::to_string(held_)).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      thread_.join();
      if (fd >= 0) ::close(fd);
    } else {
      thread_.join();
    }
    if (held_ >= 0) ::close(held_);
  }

  // Whether the writer was let go within the time given: a reader's open lets it go at once.
  bool Released(std::chrono::milliseconds within) const {
    const auto until = std::chrono::steady_clock::now() + within;
    while (!released_ && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return released_;
  }

 private:
  bool Sleeping() const {
    if (tid_ == 0) return false;
    std::ifstream stat("/proc/self/task/" + std::to_string(tid_.load()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t after_name = text.rfind(')');
    return after_name != std::string::npos && after_name + 2 < text.size() && text[after_name + 2] == 'S';
  }

  std::string fifo_;
  int held_;  // the FIFO itself, by O_PATH: it may be renamed while the writer waits
  std::atomic<long> tid_{0};
  std::atomic<bool> released_{false};
  std::thread thread_;
};

}  // namespace quorvel::testing
