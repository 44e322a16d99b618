// Why an open was refused, and the one reading of each platform's error codes as such a cause.
// The probe's back ends and the command-line tool's folder walk both translate through it, so a
// code means the same cause wherever a file or a folder was refused.
#pragma once

#include <cstdint>

namespace quorvel::probe {

// Why an open was refused, as far as the platform tells the causes apart. The probe itself only
// cares that there is no handle; the command-line tool reports the cause.
enum class OpenFailure : std::uint8_t {
  kNone,
  kNotFound,       // empty path, no such file, a missing folder on the way
  kAccessDenied,
  kFolder,
  kInUse,          // another program holds the file without read sharing
  kNotRegularFile, // FIFO, device, socket: refused unopened, since opening one has side effects
  kLoop,           // too many symbolic links (a loop), or a folder met again inside itself
  kNameTooLong,    // longer than the platform's longest path or file name
  kOther,
  // The process, or the system, has no descriptor or handle left (EMFILE, ENFILE; on Windows
  // too many open files, or no resources). Says nothing about the file: a caller that can close
  // something of its own tries again.
  kNoHandles,
};

#ifdef _WIN32
// A Windows error code (a DWORD, as GetLastError gives it, or RtlNtStatusToDosError for a status),
// declared without <windows.h> so that this folder stays buildable everywhere.
[[nodiscard]] OpenFailure FailureFromWindowsError(unsigned long error);
#else
// An errno value left by open, openat, stat, readdir and the like.
[[nodiscard]] OpenFailure FailureFromErrno(int error);
#endif

}  // namespace quorvel::probe
