// POSIX folders for the recursive walk, held by descriptor: each subfolder is opened relative to
// its parent with O_NOFOLLOW, each file relative to its folder, so that a folder swapped for a
// symbolic link between the listing and the open is refused instead of followed out of the tree,
// and a tree may be deeper than the longest path the system accepts. A folder the walk closed to
// spare a descriptor is found again by ".." from its subfolder.
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/cli.h"
#include "cli/folder.h"
#include "probe/open_failure.h"

namespace quorvel::cli {
namespace {

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

class PosixFolder final : public Folder {
 public:
  // Takes over fd, an open folder.
  explicit PosixFolder(int fd) : fd_(fd), files_(probe::FolderFileAccess(fd)) {}
  PosixFolder(const PosixFolder&) = delete;
  PosixFolder& operator=(const PosixFolder&) = delete;
  ~PosixFolder() override { (void)::close(fd_); }  // only listed and looked in: nothing to report

  // The listing reads a copy of the descriptor, closed with it: a listing's buffer (32 KB in the
  // C library) lives only while it is read, not for as long as the walk holds the folder. The
  // copy shares the folder's read position, which a listing before left at the end: it starts
  // again from the top.
  probe::OpenFailure List(std::vector<FolderEntry>& entries) override {
    const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return probe::FailureFromErrno(errno);
    DIR* const dir = ::fdopendir(copy);
    if (dir == nullptr) {
      const int error = errno;
      (void)::close(copy);  // never listed: nothing to report
      return probe::FailureFromErrno(error);
    }
    ::rewinddir(dir);
    const probe::OpenFailure failure = Read(dir, entries);
    (void)::closedir(dir);  // a listing that was read needs no report
    return failure;
  }

  probe::OpenFailure OpenSubfolder(const std::string& name, const std::string& /*path*/,
                                   std::unique_ptr<Folder>& subfolder) override {
    const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      // A link now (O_NOFOLLOW with O_DIRECTORY says ENOTDIR or ELOOP), or a file: not the folder
      // that was listed.
      return errno == ELOOP || errno == ENOTDIR ? probe::OpenFailure::kNotRegularFile : probe::FailureFromErrno(errno);
    }
    return Adopt(fd, subfolder);
  }

  probe::OpenFailure OpenParent(std::unique_ptr<Folder>& parent) override {
    const int fd = ::openat(fd_, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return probe::FailureFromErrno(errno);
    return Adopt(fd, parent);
  }

  probe::FileAccess& Files() override { return *files_; }

  // Makes a folder of an open descriptor, or closes it.
  static probe::OpenFailure Adopt(int fd, std::unique_ptr<Folder>& folder) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      const int error = errno;
      (void)::close(fd);  // never listed: nothing to report
      return probe::FailureFromErrno(error);
    }
    auto opened = std::make_unique<PosixFolder>(fd);
    opened->volume_ = static_cast<std::uint64_t>(info.st_dev);
    opened->index_ = static_cast<std::uint64_t>(info.st_ino);
    folder = std::move(opened);
    return probe::OpenFailure::kNone;
  }

 private:
  probe::OpenFailure Read(DIR* dir, std::vector<FolderEntry>& entries) const {
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) return errno == 0 ? probe::OpenFailure::kNone : probe::FailureFromErrno(errno);
      if (IsDotOrDotDot(entry->d_name)) continue;
      unsigned char type = entry->d_type;
      // Most file systems fill d_type, which saves a stat per file; some leave it unknown. Only
      // an entry the listing calls a regular file or a folder is ever opened.
      if (type == DT_UNKNOWN) {
        struct stat info {};
        if (::fstatat(fd_, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone
        type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_LNK;
      }
      if (type == DT_REG || type == DT_DIR) entries.push_back({entry->d_name, type == DT_DIR});
    }
  }

  const int fd_;
  std::unique_ptr<probe::FileAccess> files_;
};

// How many descriptors below limit are open now. Counted from the system's list of them where
// there is one; else each number is asked about, which only a small limit makes worth it.
std::size_t DescriptorsOpen(rlim_t limit) {
  std::size_t open = 0;
  if (DIR* const listed = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(listed);
    while (const dirent* entry = ::readdir(listed)) {
      char* end = nullptr;
      const unsigned long number = std::strtoul(entry->d_name, &end, 10);
      if (end == entry->d_name || *end != '\0' || static_cast<int>(number) == own) continue;  // ".", "..", itself
      if (number < limit) ++open;
    }
    (void)::closedir(listed);  // only read: nothing to report
    return open;
  }
  if (limit > 65536) return 64;  // so many that a count would cost more than a guess is short
  for (int fd = 0; static_cast<rlim_t>(fd) < limit; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) ++open;
  }
  return open;
}

}  // namespace

probe::FileAccess& ToolFileAccess() { return probe::SystemFileAccess(); }

probe::OpenFailure OpenFolder(const std::string& path, std::unique_ptr<Folder>& folder) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return probe::FailureFromErrno(errno);
  return PosixFolder::Adopt(fd, folder);
}

std::size_t DescriptorsLeft() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::size_t{1} << 20;
  const rlim_t open = DescriptorsOpen(limit.rlim_cur);
  return limit.rlim_cur > open ? static_cast<std::size_t>(limit.rlim_cur - open) : 0;
}

bool EndsWithSeparator(std::string_view path) { return !path.empty() && path.back() == '/'; }

void AppendSeparator(std::string& path) {
  if (!EndsWithSeparator(path)) path += '/';
}

}  // namespace quorvel::cli
