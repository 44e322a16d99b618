// The four file operations the probe is written over, plus the copy of read bytes into a record.
// Each platform's back end only translates these; the algorithm itself lives in probe.cpp, once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "probe/open_failure.h"

namespace quorvel::probe {

// An open file as the back end knows it: a HANDLE on Windows, a descriptor elsewhere.
using FileHandle = std::uintptr_t;

struct OpenResult {
  bool opened = false;
  FileHandle handle = 0;
  OpenFailure failure = OpenFailure::kNone;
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

// The POSIX back end for the paths of one list, in the order they come: it holds the folder of
// the last path looked up, so that a run of paths in one folder looks the folder up once. Several
// threads may open through it at once.
[[nodiscard]] std::unique_ptr<FileAccess> ListFileAccess();
#endif

}  // namespace quorvel::probe
