// The platform part of the recursive walk: a folder held open while its entries are listed and
// probed, so that what is opened is what was listed, and joining a name to its path. One
// implementation per platform (folder_posix.cpp, folder_win32.cpp); the order, the walk's stack,
// the loop check and what it keeps open live in run.cpp, once.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "probe/file_access.h"
#include "probe/probe.h"

namespace quorvel::cli {

struct FolderEntry {
  std::string name;
  bool is_folder = false;
};

// Which folder it is, whatever its path: the device and inode, or on Windows the volume serial
// number and file index.
struct FolderId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  friend auto operator<=>(const FolderId&, const FolderId&) = default;
};

class Folder {
 public:
  Folder() = default;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  virtual ~Folder() = default;

  // Appends the folder's regular files and subfolders to entries, in no particular order. Links
  // (symbolic links, and on Windows junctions and other name-surrogate reparse points) are left
  // out, so that the walk never follows one: no cycles, no files from outside the tree. Devices,
  // pipes and sockets are left out too, and never opened. Returns kNone, or why the folder could
  // not be listed.
  [[nodiscard]] virtual probe::OpenFailure List(std::vector<FolderEntry>& entries) = 0;

  // Opens the subfolder that List found as name; path is its whole path, name included. Never
  // through a link: a subfolder that has been replaced by one since the listing is refused.
  [[nodiscard]] virtual probe::OpenFailure OpenSubfolder(const std::string& name, const std::string& path,
                                                         std::unique_ptr<Folder>& subfolder) = 0;

  // Opens the folder that holds this one, by "..", which is never a link. The caller checks that
  // it is the folder it left (id()): this one may have been moved since. Where the platform has
  // no such open (Windows), it answers kNotFound and the caller goes down from a folder it holds.
  [[nodiscard]] virtual probe::OpenFailure OpenParent(std::unique_ptr<Folder>& parent) = 0;

  // The files of this folder, opened by the names List gave, relative to the folder: never by a
  // path rebuilt from names, never through a link. Both the probe and the details read use it.
  [[nodiscard]] virtual probe::FileAccess& Files() = 0;

  // Probes the file that List found as name.
  [[nodiscard]] probe::ProbeOutcome ProbeFile(const std::string& name) {
    return probe::ProbeExecutable(Files(), name.c_str());
  }

  // Whether both are the same folder: the same device and inode, or on Windows the same volume
  // serial number and file index.
  [[nodiscard]] bool SameAs(const Folder& other) const { return id() == other.id(); }
  [[nodiscard]] FolderId id() const { return {volume_, index_}; }

 protected:
  // Set by the implementation when it opens the folder.
  std::uint64_t volume_ = 0;
  std::uint64_t index_ = 0;
};

// Opens a folder the user named, for a walk. A link to a folder is followed here: the user named it.
[[nodiscard]] probe::OpenFailure OpenFolder(const std::string& path, std::unique_ptr<Folder>& folder);

// How many more descriptors the process may open now: its limit (getrlimit) less those it has
// open. Windows sets no such limit on handles that a walk could meet: a large number there.
[[nodiscard]] std::size_t DescriptorsLeft();

#ifdef _WIN32
// Why one of the walk's opens relative to a folder was refused, from the NTSTATUS NtCreateFile
// answered: the cause the probe gives for the matching Windows error code.
[[nodiscard]] probe::OpenFailure FailureFromStatus(long status);
#endif

// Appends a separator to path unless it already ends in one (or, on Windows, is a bare drive
// such as "C:", where one would change its meaning), so that the name can follow.
void AppendSeparator(std::string& path);

// Whether the last character of path is a separator. Paths are UTF-8 on Windows too, where no
// byte of a character beyond ASCII is a slash or a backslash.
[[nodiscard]] bool EndsWithSeparator(std::string_view path);

}  // namespace quorvel::cli
