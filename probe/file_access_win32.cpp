// Windows back end of the probe's file operations: CreateFileA for reading, sharing reads and
// writes, of an existing file; ReadFile; SetFilePointer from the file's start; CloseHandle; the
// header bytes copied into their records with RtlMoveMemory; and GetFileType between the open
// and the first read, so that only a file on a disk is read.
#include <windows.h>

#include <type_traits>

#include "common/system_function.h"
#include "probe/file_access.h"
#include "probe/file_access_win32.h"

namespace quorvel::probe {
namespace {

// A 32-bit process on 64-bit Windows sees C:\Windows\System32 redirected to SysWOW64 and would
// probe a different file than the path names. Redirection is turned off around the open and the
// look at a refused path's attributes, so that both see the same file system.
// The functions are looked up at run time so that the program still starts where they are missing.
class Wow64Redirection {
 public:
  static const Wow64Redirection& Instance() {
    static const Wow64Redirection instance;
    return instance;
  }

  bool Disable(PVOID* previous) const { return disable_ != nullptr && disable_(previous) != FALSE; }
  void Revert(PVOID previous) const { (void)revert_(previous); }  // nothing useful to do on failure

 private:
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
  using DisableFn = BOOL(WINAPI*)(PVOID*);
  using RevertFn = BOOL(WINAPI*)(PVOID);

  Wow64Redirection() {
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    const auto is_wow64_process = LookUp<IsWow64ProcessFn>(kernel32, "IsWow64Process");
    BOOL wow64 = FALSE;
    if (is_wow64_process == nullptr || !is_wow64_process(GetCurrentProcess(), &wow64) || !wow64) return;
    const auto disable = LookUp<DisableFn>(kernel32, "Wow64DisableWow64FsRedirection");
    const auto revert = LookUp<RevertFn>(kernel32, "Wow64RevertWow64FsRedirection");
    if (disable != nullptr && revert != nullptr) {
      disable_ = disable;
      revert_ = revert;
    }
  }

  DisableFn disable_ = nullptr;
  RevertFn revert_ = nullptr;
};

HANDLE ToHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// What an open came to: the handle, or why there is none. attributes() is asked only for a
// refusal that may be a folder, in the same redirection scope as the open.
template <typename Attributes>
OpenResult Opened(HANDLE file, DWORD error, Attributes attributes) {
  OpenResult result;
  if (file == INVALID_HANDLE_VALUE) {
    result.failure = FailureFromWindowsError(error);
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened and reports access denied;
    // tell the two apart for the caller that explains its answers.
    if (result.failure == OpenFailure::kAccessDenied) {
      const DWORD found = attributes();
      if (found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        result.failure = OpenFailure::kFolder;
      }
    }
    return result;
  }
  // A pipe, a serial port or a console answers a read only when something writes to it, which
  // may be never: the probe would hang the window that asked. Only files on a disk are read.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    (void)CloseHandle(file);  // nothing to report: the answer is 0 either way
    result.failure = OpenFailure::kNotRegularFile;
    return result;
  }
  result.opened = true;
  result.handle = reinterpret_cast<FileHandle>(file);
  return result;
}

class Win32FileAccess final : public FileAccess {
 public:
  OpenResult Open(const char* path) override {
    if (path == nullptr || *path == '\0') {
      OpenResult result;
      result.failure = OpenFailure::kNotFound;
      return result;
    }
    const Wow64RedirectionOff redirection_off;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return Opened(file, GetLastError(), [&] { return GetFileAttributesA(path); });
  }

  std::size_t Read(FileHandle file, void* buffer, std::size_t count) override {
    DWORD got = 0;
    if (!ReadFile(ToHandle(file), buffer, static_cast<DWORD>(count), &got, nullptr)) return 0;
    return got;
  }

  bool Seek(FileHandle file, std::int32_t offset) override {
    // With no high part the offset is taken as signed, and a negative one is refused.
    return SetFilePointer(ToHandle(file), offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
  }

  void Close(FileHandle file) override { (void)CloseHandle(ToHandle(file)); }  // nothing to report

  void CopyIntoRecord(void* record, const void* bytes, std::size_t count) override {
    RtlMoveMemory(record, bytes, count);
  }
};

}  // namespace

static_assert(std::is_same_v<DWORD, unsigned long>, "open_failure.h declares the error code as a DWORD");

OpenFailure FailureFromWindowsError(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:  // a folder expected where a file stands, as a walk's relative open reports it
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE: return OpenFailure::kNotFound;
    case ERROR_FILENAME_EXCED_RANGE: return OpenFailure::kNameTooLong;
    case ERROR_CANT_RESOLVE_FILENAME: return OpenFailure::kLoop;
    case ERROR_ACCESS_DENIED: return OpenFailure::kAccessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return OpenFailure::kInUse;
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_NO_SYSTEM_RESOURCES:  // STATUS_INSUFFICIENT_RESOURCES: the kernel's pools are spent
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return OpenFailure::kNoHandles;
    default: return OpenFailure::kOther;
  }
}

FileAccess& SystemFileAccess() {
  static Win32FileAccess files;
  return files;
}

Wow64RedirectionOff::Wow64RedirectionOff() : off_(Wow64Redirection::Instance().Disable(&previous_)) {}

Wow64RedirectionOff::~Wow64RedirectionOff() {
  if (off_) Wow64Redirection::Instance().Revert(previous_);
}

OpenResult OpenWidePath(const wchar_t* path) {
  if (path == nullptr || *path == L'\0') {
    OpenResult result;
    result.failure = OpenFailure::kNotFound;
    return result;
  }
  const Wow64RedirectionOff redirection_off;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  return Opened(file, GetLastError(), [&] { return GetFileAttributesW(path); });
}

}  // namespace quorvel::probe
