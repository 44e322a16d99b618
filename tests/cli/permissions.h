// Files and folders the tool may not read, on both platforms. On POSIX a mode of 0 does it, but
// root passes over modes (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH): a PermissionsApply scope
// takes those two capabilities out of the calling thread's effective set for its life, and the
// threads that thread starts inherit that set. On Windows a file or folder held open without
// sharing cannot be opened for reading.
#pragma once

#include <string>

#ifdef _WIN32
#include <windows.h>

#include "paths_win32.h"
#else
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace quorvel::testing {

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
