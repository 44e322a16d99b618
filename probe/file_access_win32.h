// What the Windows back end offers beyond the four operations, for the command-line tool, whose
// paths are Unicode: an open by a UTF-16 path, and the WOW64 redirection switch that every open
// of the back end already uses. Windows only.
#pragma once

#include "probe/file_access.h"

namespace quorvel::probe {

// In a 32-bit process on 64-bit Windows, turns the redirection of System32 to SysWOW64 off for
// the life of the scope, on this thread, so that a path means the file it names. Elsewhere it
// does nothing. Scopes nest; each puts back what it found.
class Wow64RedirectionOff {
 public:
  Wow64RedirectionOff();
  Wow64RedirectionOff(const Wow64RedirectionOff&) = delete;
  Wow64RedirectionOff& operator=(const Wow64RedirectionOff&) = delete;
  ~Wow64RedirectionOff();

 private:
  void* previous_ = nullptr;
  bool off_ = false;
};

// Open, for a path in UTF-16 that is given to CreateFileW as it is (a "\\?\" path is taken
// literally). The handle is closed with SystemFileAccess().Close, and read through it.
[[nodiscard]] OpenResult OpenWidePath(const wchar_t* path);

// A back end whose opens are its own but whose handles are the system back end's: everything but
// Open goes to SystemFileAccess().
class SystemHandleFileAccess : public FileAccess {
 public:
  std::size_t Read(FileHandle file, void* buffer, std::size_t count) override {
    return SystemFileAccess().Read(file, buffer, count);
  }
  bool Seek(FileHandle file, std::int32_t offset) override { return SystemFileAccess().Seek(file, offset); }
  void Close(FileHandle file) override { SystemFileAccess().Close(file); }
  void CopyIntoRecord(void* record, const void* bytes, std::size_t count) override {
    SystemFileAccess().CopyIntoRecord(record, bytes, count);
  }
};

}  // namespace quorvel::probe
