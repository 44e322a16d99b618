// POSIX folders for the recursive walk, held by descriptor: each subfolder is opened relative to
// its parent with O_NOFOLLOW, each file relative to its folder, so that a folder swapped for a
// symbolic link between the listing and the open is refused instead of followed out of the tree,
// and a tree may be deeper than the longest path the system accepts.
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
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

struct CloseDir {
  void operator()(DIR* dir) const { (void)::closedir(dir); }  // a listing that was read needs no report
};
using unique_dir = std::unique_ptr<DIR, CloseDir>;

class PosixFolder final : public Folder {
 public:
  explicit PosixFolder(unique_dir dir)
      : dir_(std::move(dir)), files_(probe::FolderFileAccess(::dirfd(dir_.get()))) {}

  probe::OpenFailure List(std::vector<FolderEntry>& entries) override {
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir_.get());
      if (entry == nullptr) return errno == 0 ? probe::OpenFailure::kNone : probe::FailureFromErrno(errno);
      if (IsDotOrDotDot(entry->d_name)) continue;
      unsigned char type = entry->d_type;
      // Most file systems fill d_type, which saves a stat per file; some leave it unknown. Only
      // an entry the listing calls a regular file or a folder is ever opened.
      if (type == DT_UNKNOWN) {
        struct stat info {};
        if (::fstatat(::dirfd(dir_.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone
        type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_LNK;
      }
      if (type == DT_REG || type == DT_DIR) entries.push_back({entry->d_name, type == DT_DIR});
    }
  }

  probe::OpenFailure OpenSubfolder(const std::string& name, const std::string& /*path*/,
                                   std::unique_ptr<Folder>& subfolder) override {
    const int fd = ::openat(::dirfd(dir_.get()), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      // A link now (O_NOFOLLOW with O_DIRECTORY says ENOTDIR or ELOOP), or a file: not the folder
      // that was listed.
      return errno == ELOOP || errno == ENOTDIR ? probe::OpenFailure::kNotRegularFile : probe::FailureFromErrno(errno);
    }
    return Adopt(fd, subfolder);
  }

  probe::FileAccess& Files() override { return *files_; }

  // Makes a folder of an open descriptor, or closes it.
  static probe::OpenFailure Adopt(int fd, std::unique_ptr<Folder>& folder) {
    unique_dir dir(::fdopendir(fd));  // from here on closedir closes the descriptor
    if (!dir) {
      const int error = errno;
      (void)::close(fd);  // never listed: nothing to report
      return probe::FailureFromErrno(error);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) return probe::FailureFromErrno(errno);
    auto opened = std::make_unique<PosixFolder>(std::move(dir));
    opened->volume_ = static_cast<std::uint64_t>(info.st_dev);
    opened->index_ = static_cast<std::uint64_t>(info.st_ino);
    folder = std::move(opened);
    return probe::OpenFailure::kNone;
  }

 private:
  unique_dir dir_;
  std::unique_ptr<probe::FileAccess> files_;
};

}  // namespace

probe::FileAccess& ToolFileAccess() { return probe::SystemFileAccess(); }

probe::OpenFailure OpenFolder(const std::string& path, std::unique_ptr<Folder>& folder) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return probe::FailureFromErrno(errno);
  return PosixFolder::Adopt(fd, folder);
}

bool EndsWithSeparator(std::string_view path) { return !path.empty() && path.back() == '/'; }

void AppendSeparator(std::string& path) {
  if (!EndsWithSeparator(path)) path += '/';
}

}  // namespace quorvel::cli
