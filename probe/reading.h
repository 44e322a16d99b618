// What the probe and the details reader share when they read a file's records: the open file
// closed exactly once, and the records' fields turned into host order.
#pragma once

#include <bit>
#include <cstddef>
#include <type_traits>

#include "probe/file_access.h"

namespace quorvel::probe {

// The records hold the file's bytes as they were read; on a big-endian host each field must be
// turned around before it means anything.
template <typename T>
T FromLittleEndian(T stored) {
  static_assert(std::is_integral_v<T>);
  if constexpr (std::endian::native == std::endian::little) {
    return stored;
  } else {
    using U = std::make_unsigned_t<T>;
    U value = static_cast<U>(stored);
    U swapped = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      swapped = static_cast<U>((swapped << 8) | (value & 0xFFu));
      value = static_cast<U>(value >> 8);
    }
    return static_cast<T>(swapped);
  }
}

// Closes the file exactly once: explicitly before the result is decided, or on the way out
// should anything ever leave early.
class OpenFile {
 public:
  OpenFile(FileAccess& files, FileHandle handle) : files_(files), handle_(handle) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { Close(); }

  FileHandle handle() const { return handle_; }
  void Close() {
    if (open_) {
      open_ = false;
      files_.Close(handle_);
    }
  }

 private:
  FileAccess& files_;
  FileHandle handle_;
  bool open_ = true;
};

}  // namespace quorvel::probe
