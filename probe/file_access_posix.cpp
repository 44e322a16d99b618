// POSIX back end of the probe's file operations.
#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "probe/file_access.h"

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

// O_NONBLOCK: should a FIFO take a regular file's place between the look at its type and the
// open, the open returns at once instead of waiting for a writer, and the pread that follows
// fails (a pipe cannot be read at an offset), so the race costs at most a 0, never a hang. It
// changes nothing for a regular file. O_NOCTTY: likewise for a terminal.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

class PosixFileAccess : public FileAccess {
 public:
  OpenResult Open(const char* path) override {
    if (path == nullptr || *path == '\0') return Refused(OpenFailure::kNotFound);
    // The type comes first, from stat: opening a FIFO releases a writer waiting on it, opening
    // a device may rewind a tape or allocate a terminal. A read-only checker opens only regular
    // files. stat, open, pread, pread, close: as many calls as open, read, seek, read, close.
    struct stat info {};
    if (::stat(path, &info) != 0) return Refused(FailureFromErrno(errno));
    if (S_ISDIR(info.st_mode)) return Refused(OpenFailure::kFolder);
    if (!S_ISREG(info.st_mode)) return Refused(OpenFailure::kNotRegularFile);
    return Opened(::open(path, kOpenFlags));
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

 protected:
  static OpenResult Refused(OpenFailure failure) {
    OpenResult result;
    result.failure = failure;
    return result;
  }

  static OpenResult Opened(int fd) {
    if (fd < 0) return Refused(FailureFromErrno(errno));
    positions.At(fd) = 0;
    OpenResult result;
    result.opened = true;
    result.handle = static_cast<FileHandle>(fd);
    return result;
  }

 private:
  static int Descriptor(FileHandle file) { return static_cast<int>(file); }
};

// The walk opens only what the folder's listing calls a regular file, so no stat is needed: open,
// pread, pread, close. Should the entry have become something else since the listing, O_NOFOLLOW
// refuses a symbolic link, and O_NONBLOCK keeps a FIFO from blocking (see kOpenFlags).
class FolderEntryAccess final : public PosixFileAccess {
 public:
  explicit FolderEntryAccess(int folder) : folder_(folder) {}

  OpenResult Open(const char* name) override {
    if (name == nullptr || *name == '\0') return Refused(OpenFailure::kNotFound);
    const int fd = ::openat(folder_, name, kOpenFlags | O_NOFOLLOW);
    // With O_NOFOLLOW, ELOOP says the name is a link now: no longer the regular file listed.
    if (fd < 0 && errno == ELOOP) return Refused(OpenFailure::kNotRegularFile);
    return Opened(fd);
  }

 private:
  int folder_;
};

// Paths from a list, where one folder's files usually come one after another (find's order): the
// folder is looked up once for each run of paths in it and held open, and each file is looked
// up in it by its name alone. The same calls as for a single path (fstatat, openat, pread, pread,
// close), but the two lookups of a long path become lookups of one name each.
// Several threads may open through it at once: each takes its own reference to the folder held,
// so that a thread moving on to the next folder never closes one that another is opening in.
class ListEntryAccess final : public PosixFileAccess {
 public:
  OpenResult Open(const char* path) override {
    if (path == nullptr) return Refused(OpenFailure::kNotFound);
    const std::string_view whole(path);
    const std::size_t slash = whole.rfind('/');
    // No folder in the path, or nothing after its last slash: looked up whole.
    if (slash == std::string_view::npos || slash + 1 == whole.size()) return PosixFileAccess::Open(path);
    const std::shared_ptr<const HeldFolder> folder = Hold(whole.substr(0, slash == 0 ? 1 : slash));
    if (folder->fd < 0) return Refused(FailureFromErrno(folder->error));
    const char* name = path + slash + 1;
    struct stat info {};
    if (::fstatat(folder->fd, name, &info, 0) != 0) return Refused(FailureFromErrno(errno));
    if (S_ISDIR(info.st_mode)) return Refused(OpenFailure::kFolder);
    if (!S_ISREG(info.st_mode)) return Refused(OpenFailure::kNotRegularFile);
    return Opened(::openat(folder->fd, name, kOpenFlags));
  }

 private:
  struct HeldFolder {
    explicit HeldFolder(std::string_view folder_path) : path(folder_path) {
      // O_PATH: the folder is only looked up, not opened for reading.
      fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      error = errno;
    }
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    ~HeldFolder() {
      if (fd >= 0) (void)::close(fd);  // only looked up: nothing to report
    }
    std::string path;
    int fd = -1;
    int error = 0;
  };

  // The folder of the path before when it is the same and was found, looked up now otherwise. The lookup is
  // made outside the lock: on a cold cache it waits for the device, and the other threads
  // should not wait with it.
  std::shared_ptr<const HeldFolder> Hold(std::string_view folder_path) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (held_ && held_->fd >= 0 && held_->path == folder_path) return held_;
    }
    auto folder = std::make_shared<const HeldFolder>(folder_path);
    const std::lock_guard<std::mutex> lock(mutex_);
    held_ = folder;
    return folder;
  }

  std::mutex mutex_;
  std::shared_ptr<const HeldFolder> held_;
};

}  // namespace

FileAccess& SystemFileAccess() {
  static PosixFileAccess files;
  return files;
}

std::unique_ptr<FileAccess> FolderFileAccess(int folder) { return std::make_unique<FolderEntryAccess>(folder); }

std::unique_ptr<FileAccess> ListFileAccess() { return std::make_unique<ListEntryAccess>(); }

}  // namespace quorvel::probe
