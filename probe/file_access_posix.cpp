// POSIX back end of the probe's file operations.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "probe/file_access.h"
#include "probe/header_walk.h"

namespace quorvel::probe {

OpenFailure FailureFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return OpenFailure::kNotFound;
    case ELOOP: return OpenFailure::kLoop;
    case ENAMETOOLONG: return OpenFailure::kNameTooLong;
    case EACCES:
    case EPERM: return OpenFailure::kAccessDenied;
    case EISDIR: return OpenFailure::kFolder;
    case ETXTBSY: return OpenFailure::kInUse;
    case EMFILE:
    case ENFILE: return OpenFailure::kNoHandles;
    default: return OpenFailure::kOther;
  }
}

namespace {

// A seek only records where the next read starts, and that read is a pread at the recorded place:
// the same results as lseek followed by read, with one system call less per file. The position is
// kept per descriptor, and per thread, since a descriptor belongs to the one call that opened it.
class Positions {
 public:
  off_t& At(int fd) {
    const auto index = static_cast<std::size_t>(fd);
    if (index >= positions_.size()) positions_.resize(index + 16, 0);
    return positions_[index];
  }

 private:
  std::vector<off_t> positions_;
};

thread_local Positions positions;

// The open for reading, made only once the file is known to be a regular one. O_NONBLOCK: where
// /proc is missing and the file is opened by name again, a FIFO that took its place in between
// returns at once instead of waiting for a writer (and is refused after the open). O_NOCTTY:
// likewise for a terminal. Neither changes anything for a regular file.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Closes a descriptor that was only looked up: nothing to report.
struct LookedUp {
  explicit LookedUp(int descriptor) : fd(descriptor) {}
  LookedUp(const LookedUp&) = delete;
  LookedUp& operator=(const LookedUp&) = delete;
  ~LookedUp() {
    if (fd >= 0) (void)::close(fd);
  }
  int fd;
};

OpenResult Refused(OpenFailure failure) {
  OpenResult result;
  result.failure = failure;
  return result;
}

OpenResult Opened(int fd) {
  if (fd < 0) return Refused(FailureFromErrno(errno));
  positions.At(fd) = 0;
  OpenResult result;
  result.opened = true;
  result.handle = static_cast<FileHandle>(fd);
  return result;
}

class PosixFileAccess : public FileAccess {
 public:
  // A path the user gave: a symbolic link in it, or at its end, is followed.
  OpenResult Open(const char* path) override {
    if (path == nullptr || *path == '\0') return Refused(OpenFailure::kNotFound);
    return OpenRegularFile(AT_FDCWD, path, true, ProcSelfFds());
  }

  std::size_t Read(FileHandle file, void* buffer, std::size_t count) override {
    auto* bytes = static_cast<unsigned char*>(buffer);
    off_t& position = positions.At(Descriptor(file));
    for (;;) {
      const ssize_t got = ::pread(Descriptor(file), bytes, count, position);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return 0;  // a read error counts as nothing read
      // Only regular files are opened, and a regular file returns fewer bytes than asked for only
      // at its end: no second call to learn that it has ended (it would cost one per short file).
      position += static_cast<off_t>(got);
      return static_cast<std::size_t>(got);
    }
  }

  bool Seek(FileHandle file, std::int32_t offset) override {
    if (offset < 0) return false;
    positions.At(Descriptor(file)) = static_cast<off_t>(offset);
    return true;
  }

  void Close(FileHandle file) override { (void)::close(Descriptor(file)); }  // nothing to report

 private:
  static int Descriptor(FileHandle file) { return static_cast<int>(file); }
};

// The walk opens the names its folder listed, relative to the folder and never through a link:
// an entry that has become a link since the listing is refused, not followed.
class FolderEntryAccess final : public PosixFileAccess {
 public:
  explicit FolderEntryAccess(int folder) : folder_(folder) {}

  OpenResult Open(const char* name) override {
    if (name == nullptr || *name == '\0') return Refused(OpenFailure::kNotFound);
    return OpenRegularFile(folder_, name, false, ProcSelfFds());
  }

 private:
  int folder_;
};

}  // namespace

FileAccess& SystemFileAccess() {
  static PosixFileAccess files;
  return files;
}

std::unique_ptr<FileAccess> FolderFileAccess(int folder) { return std::make_unique<FolderEntryAccess>(folder); }

// A folder held from one path of a list to the next would answer for a folder that may have been
// renamed or replaced in between; a lookup of the whole path costs no more than the lookup of the
// folder would, since the file is then opened through the descriptor the lookup gave.
std::unique_ptr<FileAccess> ListFileAccess() { return std::make_unique<PosixFileAccess>(); }

int ProcSelfFds() {
  static const int fds = ::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
  return fds;
}

OpenResult OpenRegularFile(int folder, const char* name, bool follow_link, int proc_fds,
                           const std::function<void()>* between) {
  // The lookup opens nothing: a FIFO is not opened (which would release a writer waiting on
  // it), nor a device (which may rewind a tape or allocate a terminal), nor a link's target when
  // it must not be followed (O_NOFOLLOW with O_PATH gives the link itself).
  const LookedUp found(::openat(folder, name, O_PATH | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW)));
  if (found.fd < 0) return Refused(FailureFromErrno(errno));
  struct stat info {};
  if (::fstat(found.fd, &info) != 0) return Refused(FailureFromErrno(errno));
  if (S_ISDIR(info.st_mode)) return Refused(OpenFailure::kFolder);
  if (!S_ISREG(info.st_mode)) return Refused(OpenFailure::kNotRegularFile);
  // Too short to hold a DOS header: the answer is known without a read.
  if (info.st_size < static_cast<off_t>(kDosHeaderSize)) {
    OpenResult result;
    result.shorter_than_header = true;
    return result;
  }
  if (between != nullptr) (*between)();
  if (proc_fds >= 0) {
    // Opening the descriptor's entry under /proc opens the very file that was looked up, whatever
    // its name stands for by now.
    char number[16];
    (void)std::snprintf(number, sizeof number, "%d", found.fd);
    return Opened(::openat(proc_fds, number, kOpenFlags));
  }
  // No /proc: opened by name again, and looked at once more. A FIFO that took the file's place
  // in between has been opened (O_NONBLOCK: without waiting), but is not read.
  const int fd = ::openat(folder, name, kOpenFlags | (follow_link ? 0 : O_NOFOLLOW));
  if (fd < 0) return Refused(errno == ELOOP && !follow_link ? OpenFailure::kNotRegularFile : FailureFromErrno(errno));
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    (void)::close(fd);  // never read: nothing to report
    return Refused(S_ISDIR(opened.st_mode) ? OpenFailure::kFolder : OpenFailure::kNotRegularFile);
  }
  return Opened(fd);
}

}  // namespace quorvel::probe
