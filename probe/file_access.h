// The four file operations the probe is written over, plus the copy of read bytes into a record.
// Each platform's back end only translates these; the algorithm itself lives in probe.cpp, once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "probe/open_failure.h"

namespace quorvel::probe {

// An open file as the back end knows it: a HANDLE on Windows, a descriptor elsewhere.
using FileHandle = std::uintptr_t;

struct OpenResult {
  bool opened = false;
  FileHandle handle = 0;
  OpenFailure failure = OpenFailure::kNone;
  // Not opened and no failure either: a regular file shorter than an MS-DOS header, answered
  // from its size without being read. Pseudo-files (a kernel log, a trace pipe) report a size
  // of 0 however much reading them gives, and reading them takes it from their real reader.
  bool shorter_than_header = false;
};

// The system's back ends may be used from several threads at once, each file read and closed by
// the thread that opened it (the POSIX back end keeps a file's position per thread).
class FileAccess {
 public:
  FileAccess() = default;
  FileAccess(const FileAccess&) = delete;
  FileAccess& operator=(const FileAccess&) = delete;
  virtual ~FileAccess() = default;

  // Opens an existing file for reading, position 0, bytes untranslated, never creating or
  // truncating it, and letting other programs go on reading and writing it.
  [[nodiscard]] virtual OpenResult Open(const char* path) = 0;
  // Returns how many bytes were read: fewer than count at the end of the file, 0 on an error.
  [[nodiscard]] virtual std::size_t Read(FileHandle file, void* buffer, std::size_t count) = 0;
  // Moves to offset from the start; refuses a negative offset, accepts one past the end.
  [[nodiscard]] virtual bool Seek(FileHandle file, std::int32_t offset) = 0;
  // Releases the handle; whatever goes wrong is not reported.
  virtual void Close(FileHandle file) = 0;
  // Makes the record's first count bytes equal to the bytes read.
  virtual void CopyIntoRecord(void* record, const void* bytes, std::size_t count);
};

// The back end of the platform the program runs on.
FileAccess& SystemFileAccess();

#ifndef _WIN32
// The POSIX back end for the files of one folder that a walk holds open by its descriptor: a
// name is opened relative to the folder and never through a symbolic link, so that the file read
// is the entry listed, whatever happened to the path above it. The folder must outlive it.
// Several threads may open through it at once, as through the system back end.
[[nodiscard]] std::unique_ptr<FileAccess> FolderFileAccess(int folder);

// The POSIX back end for the paths of one list, in the order they come. Each path is looked up
// whole, as it is when it is asked: a list may be held open for hours while the tree changes.
// Several threads may open through it at once.
[[nodiscard]] std::unique_ptr<FileAccess> ListFileAccess();

// How every POSIX back end opens a file, in one place: name is looked up relative to folder
// (AT_FDCWD for a path) without opening it (O_PATH; with O_NOFOLLOW when follow_link is false),
// its type and size are taken from what was found, and only a regular file at least as long as
// an MS-DOS header is then opened for reading, through the descriptor of the lookup
// (proc_fds/N, proc_fds being a descriptor of /proc/self/fd) so that no other file can take its
// place in between. With proc_fds -1 (no /proc) it is opened by name again and refused unless it
// is the file that was looked up. The result is read and closed through SystemFileAccess().
// between, when given, is called after the lookup and before the open: a test stages there what
// another program may do in that moment.
[[nodiscard]] OpenResult OpenRegularFile(int folder, const char* name, bool follow_link, int proc_fds,
                                         const std::function<void()>* between = nullptr);

// A descriptor of /proc/self/fd, opened on first use and kept, or -1 where /proc is not mounted.
[[nodiscard]] int ProcSelfFds();
#endif

}  // namespace quorvel::probe
