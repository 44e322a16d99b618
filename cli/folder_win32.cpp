// Windows folders for the recursive walk, by handle. The first folder is opened by the path the
// user typed; every folder and file below it is opened by NtCreateFile relative to its parent's
// handle, by the name the listing gave, which the system takes literally: "evil.exe." is not
// "evil.exe" and "nul.exe" is a file, at any depth and any total length.
#include <windows.h>
#include <winternl.h>

#include <type_traits>

#include "common/system_function.h"
#include "common/unique_handle.h"
#include "probe/file_access_win32.h"
#include "cli/folder.h"
#include "probe/open_failure.h"
#include "cli/paths_win32.h"

namespace quorvel::cli {
namespace {

// ntdll's open is looked up at run time: the SDK's import library for it is not part of the
// toolchain's usual set, and nothing else here needs it.
class NtCalls {
 public:
  static const NtCalls& Instance() {
    static const NtCalls instance;
    return instance;
  }

  // STATUS_NOT_IMPLEMENTED when ntdll has no NtCreateFile (it always has on NT).
  NTSTATUS OpenRelative(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG options,
                        HANDLE* opened) const {
    if (create_ == nullptr) return static_cast<NTSTATUS>(0xC0000002L);
    UNICODE_STRING object_name{};
    object_name.Buffer = const_cast<PWSTR>(name.c_str());
    object_name.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    object_name.MaximumLength = object_name.Length;
    OBJECT_ATTRIBUTES attributes{};
    attributes.Length = sizeof attributes;
    attributes.RootDirectory = folder;
    attributes.ObjectName = &object_name;
    attributes.Attributes = 0;  // the exact name as listed: no case folding asked for
    IO_STATUS_BLOCK io{};
    return create_(opened, access, &attributes, &io, nullptr, 0, share, kFileOpen, options, nullptr, 0);
  }

  DWORD DosError(NTSTATUS status) const {
    return to_dos_error_ != nullptr ? to_dos_error_(status) : ERROR_GEN_FAILURE;
  }

 private:
  using CreateFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                    ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
  using ToDosErrorFn = ULONG(NTAPI*)(NTSTATUS);
  static constexpr ULONG kFileOpen = 1;  // FILE_OPEN: an existing file only

  NtCalls() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    create_ = LookUp<CreateFn>(ntdll, "NtCreateFile");
    to_dos_error_ = LookUp<ToDosErrorFn>(ntdll, "RtlNtStatusToDosError");
  }

  CreateFn create_ = nullptr;
  ToDosErrorFn to_dos_error_ = nullptr;
};

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr NTSTATUS kStatusFileIsADirectory = static_cast<NTSTATUS>(0xC00000BAL);
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// Symbolic links, junctions and mount points carry a name-surrogate tag: following them could
// loop or leave the tree. Other reparse points (cloud placeholders, deduplicated files) are
// ordinary files and folders to their users.
bool IsLink(DWORD attributes, DWORD reparse_tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(reparse_tag);
}

// Whether the handle is the file that was identified: the same volume and the same file index.
bool SameFile(HANDLE file, const BY_HANDLE_FILE_INFORMATION& identified) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(file, &info) && info.dwVolumeSerialNumber == identified.dwVolumeSerialNumber &&
         info.nFileIndexHigh == identified.nFileIndexHigh && info.nFileIndexLow == identified.nFileIndexLow;
}

bool IsDotOrDotDot(std::wstring_view name) { return name == L"." || name == L".."; }

// Takes over handle and learns the folder's identity. A handle that turns out to be a link or
// no folder at all is given back closed.
probe::OpenFailure Identify(HANDLE handle, std::uint64_t& volume, std::uint64_t& index, bool links_allowed) {
  unique_file owned(handle);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return probe::FailureFromWindowsError(GetLastError());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return probe::OpenFailure::kNotFound;
  if (!links_allowed && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    // Where the tag cannot be read, the reparse point is taken for a link: never followed.
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
        IsLink(tag.FileAttributes, tag.ReparseTag)) {
      return probe::OpenFailure::kNotRegularFile;
    }
  }
  volume = info.dwVolumeSerialNumber;
  index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  (void)owned.release();
  return probe::OpenFailure::kNone;
}

// A file the folder listed, opened for the probe relative to the folder; reading and closing
// are the system back end's.
class EntryFileAccess final : public probe::SystemHandleFileAccess {
 public:
  explicit EntryFileAccess(HANDLE folder) : folder_(folder) {}

  probe::OpenResult Open(const char* name) override {
    probe::OpenResult result;
    const std::wstring wide_name = WideFromUtf8(name);
    constexpr ULONG kOptions = FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT;
    HANDLE file = nullptr;
    // The entry itself, not what it points to, should it have become a link since the listing.
    NTSTATUS status = Open(wide_name, kOptions | FILE_OPEN_REPARSE_POINT, &file);
    if (NT_SUCCESS(status)) {
      FILE_ATTRIBUTE_TAG_INFO tag{};
      if (GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) &&
          (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // A link is neither followed nor read: nothing from outside the tree is answered under
        // the tree's name. Any other reparse point (a cloud placeholder, a deduplicated file) is
        // an ordinary file whose bytes its file-system filter serves: open it the usual way, by
        // name again, and read it only if that open found the same file. A link that took the
        // name in between would be followed by that open; its target is another file.
        BY_HANDLE_FILE_INFORMATION listed{};
        const bool identified = GetFileInformationByHandle(file, &listed) != FALSE;
        (void)CloseHandle(file);
        if (IsLink(tag.FileAttributes, tag.ReparseTag) || !identified) {
          result.failure = probe::OpenFailure::kNotRegularFile;
          return result;
        }
        status = Open(wide_name, kOptions, &file);
        if (NT_SUCCESS(status) && !SameFile(file, listed)) {
          (void)CloseHandle(file);  // never read: nothing to report
          result.failure = probe::OpenFailure::kNotRegularFile;
          return result;
        }
      }
    }
    if (!NT_SUCCESS(status)) {
      result.failure = FailureFromStatus(status);
      return result;
    }
    // As in the system back end: only a file on a disk is read, never one that may wait forever.
    if (GetFileType(file) != FILE_TYPE_DISK) {
      (void)CloseHandle(file);  // nothing to report: the answer is 0 either way
      result.failure = probe::OpenFailure::kNotRegularFile;
      return result;
    }
    result.opened = true;
    result.handle = reinterpret_cast<probe::FileHandle>(file);
    return result;
  }

 private:
  NTSTATUS Open(const std::wstring& name, ULONG options, HANDLE* file) const {
    return NtCalls::Instance().OpenRelative(folder_, name, GENERIC_READ | SYNCHRONIZE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, options, file);
  }

  HANDLE folder_;
};

class Win32Folder final : public Folder {
 public:
  // Takes over handle, a folder whose identity Identify has checked.
  Win32Folder(HANDLE handle, std::uint64_t volume, std::uint64_t index) : handle_(handle), files_(handle) {
    volume_ = volume;
    index_ = index;
  }

  probe::OpenFailure List(std::vector<FolderEntry>& entries) override;

  // The subfolder is opened relative to this folder by exactly the listed name; one that has
  // become a link since the listing is not followed: it answers kNotRegularFile.
  probe::OpenFailure OpenSubfolder(const std::string& name, const std::string& /*path*/,
                                   std::unique_ptr<Folder>& subfolder) override {
    HANDLE handle = nullptr;
    const NTSTATUS status = NtCalls::Instance().OpenRelative(
        handle_.get(), WideFromUtf8(name), kFolderAccess, kShareAll,
        FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT,
        &handle);
    if (!NT_SUCCESS(status)) return FailureFromStatus(status);
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    const probe::OpenFailure failure = Identify(handle, volume, index, false);
    if (failure == probe::OpenFailure::kNone) subfolder = std::make_unique<Win32Folder>(handle, volume, index);
    return failure;
  }

  // The system opens no ".." relative to a handle. The walk never closes a folder here (see
  // DescriptorsLeft); should it ever need one again, it goes down by name from one it holds.
  probe::OpenFailure OpenParent(std::unique_ptr<Folder>& /*parent*/) override {
    return probe::OpenFailure::kNotFound;
  }

  // Handles opened relative to the folder are the system's, whatever back end the tool was given.
  probe::FileAccess& Files() override { return files_; }

  // The first folder of a walk lists and opens with the WOW64 redirection off, from its first
  // folder to its last: the probe looked at the path that way, and the walk sees the same folder.
  void KeepRedirectionOff(std::unique_ptr<probe::Wow64RedirectionOff> scope) { redirection_off_ = std::move(scope); }

 private:
  // Declared first, so that it is put back last, after every handle is closed.
  std::unique_ptr<probe::Wow64RedirectionOff> redirection_off_;
  unique_file handle_;
  EntryFileAccess files_;
};

probe::OpenFailure Win32Folder::List(std::vector<FolderEntry>& entries) {
  // FILE_FULL_DIR_INFO records, 8-byte aligned; the first call starts the listing from the top.
  std::vector<std::uint64_t> block(64 * 1024 / sizeof(std::uint64_t));
  const DWORD block_size = static_cast<DWORD>(block.size() * sizeof(std::uint64_t));
  for (bool first = true;; first = false) {
    if (!GetFileInformationByHandleEx(handle_.get(), first ? FileFullDirectoryRestartInfo : FileFullDirectoryInfo,
                                      block.data(), block_size)) {
      const DWORD error = GetLastError();
      // A drive's empty root lists nothing at all, not even "." and "..".
      if (error == ERROR_NO_MORE_FILES || (first && error == ERROR_FILE_NOT_FOUND)) return probe::OpenFailure::kNone;
      return probe::FailureFromWindowsError(error);
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
    for (std::size_t at = 0;;) {
      const auto* found = reinterpret_cast<const FILE_FULL_DIR_INFO*>(bytes + at);
      const std::wstring_view name(found->FileName, found->FileNameLength / sizeof(wchar_t));
      // For a reparse point, EaSize holds its tag.
      const bool skipped = IsDotOrDotDot(name) || IsLink(found->FileAttributes, found->EaSize) ||
                           (found->FileAttributes & FILE_ATTRIBUTE_DEVICE) != 0;
      if (!skipped) entries.push_back({Utf8FromWide(name), (found->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
      if (found->NextEntryOffset == 0) break;
      at += found->NextEntryOffset;
    }
  }
}

}  // namespace

probe::OpenFailure FailureFromStatus(long status) {
  static_assert(std::is_same_v<NTSTATUS, long>, "folder.h declares the status as an NTSTATUS");
  if (status == kStatusFileIsADirectory) return probe::OpenFailure::kFolder;
  return probe::FailureFromWindowsError(NtCalls::Instance().DosError(status));
}

probe::OpenFailure OpenFolder(const std::string& path, std::unique_ptr<Folder>& folder) {
  auto redirection_off = std::make_unique<probe::Wow64RedirectionOff>();
  HANDLE handle = CreateFileW(SystemPath(WideFromUtf8(path)).c_str(), kFolderAccess, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return probe::FailureFromWindowsError(GetLastError());
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  const probe::OpenFailure failure = Identify(handle, volume, index, true);
  if (failure != probe::OpenFailure::kNone) return failure;
  auto opened = std::make_unique<Win32Folder>(handle, volume, index);
  opened->KeepRedirectionOff(std::move(redirection_off));
  folder = std::move(opened);
  return probe::OpenFailure::kNone;
}

// A process may hold millions of handles, and a walk keeps each folder it is inside open: what
// the walk holds is bounded by memory (the window's bytes), not by a count of handles.
std::size_t DescriptorsLeft() { return std::size_t{1} << 24; }

bool EndsWithSeparator(std::string_view path) { return !path.empty() && (path.back() == '\\' || path.back() == '/'); }

void AppendSeparator(std::string& path) {
  // "C:" names the current folder of drive C; "C:\" would be its root.
  const bool bare_drive = path.size() == 2 && path[1] == ':';
  if (!bare_drive && !EndsWithSeparator(path)) path += '\\';
}

}  // namespace quorvel::cli
