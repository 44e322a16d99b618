// The Windows back end with real Windows handles: sharing, the build's own executables, WOW64
// file-system redirection, and paths that name no file on a disk.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/pe_fixtures.h"
#include "probe/probe.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

Handle OpenHeld(const std::string& path, DWORD access, DWORD share) {
  return Handle(CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// A file another program holds open: whether the probe may read it depends on the holder's
// access and sharing alone, and once the holder lets go the file answers as any other.
struct HeldFile {
  const char* name;
  int bitness;  // of the file
  DWORD access;  // the holder's
  DWORD share;   // the holder's
  std::int32_t answer;  // while it is held
  probe::OpenFailure failure;  // while it is held
};

class HeldFiles : public ::testing::TestWithParam<HeldFile> {};

TEST_P(HeldFiles, AnswerAsTheHoldersSharingAllows) {
  const HeldFile& c = GetParam();
  testing::TempDir dir;
  const std::string path = dir.Write(std::string(c.name) + ".exe", testing::PeOf(c.bitness));
  {
    Handle held = OpenHeld(path, c.access, c.share);
    ASSERT_TRUE(held.valid());
    EXPECT_EQ(GetProgramBitness(path.c_str()), c.answer);
    EXPECT_EQ(probe::ProbeExecutable(probe::SystemFileAccess(), path.c_str()).open_failure, c.failure);
  }
  EXPECT_EQ(GetProgramBitness(path.c_str()), c.bitness);
}

INSTANTIATE_TEST_SUITE_P(
    Win32BackEnd, HeldFiles,
    ::testing::Values(
        HeldFile{"HeldWithoutReadSharing", 64, GENERIC_READ, 0, 0, probe::OpenFailure::kInUse},
        HeldFile{"OpenForWritingWithReadSharing", 32, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                 32, probe::OpenFailure::kNone},
        // The probe's share mode leaves out FILE_SHARE_DELETE: while it holds a file, nobody may
        // delete it. Shown from the other side: a holder that insists on delete access cannot
        // share with the mode the probe asks for, so such a file answers 0.
        HeldFile{"HolderRequiringDeleteAccess", 32, DELETE | GENERIC_READ,
                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0, probe::OpenFailure::kInUse}),
    [](const ::testing::TestParamInfo<HeldFile>& param) { return std::string(param.param.name); });

std::string OwnPath() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

TEST(Win32BackEnd, TheBuildsOwnExecutablesAnswerTheirBitness) {
  const int expected = sizeof(void*) == 8 ? 64 : 32;
  const std::string self = OwnPath();
  EXPECT_EQ(GetProgramBitness(self.c_str()), expected);
  const std::string folder = self.substr(0, self.find_last_of('\\'));
  const std::string cli = folder + "\\..\\..\\cli\\quorvel-probe.exe";
  if (GetFileAttributesA(cli.c_str()) != INVALID_FILE_ATTRIBUTES) {
    EXPECT_EQ(GetProgramBitness(cli.c_str()), expected);
  }
}

// Reads Magic the ordinary way, through the C runtime, which is subject to redirection.
int MagicSeenThroughRedirection(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char dos[64] = {};
  in.read(reinterpret_cast<char*>(dos), 64);
  const long lfanew = dos[60] | dos[61] << 8 | dos[62] << 16 | dos[63] << 24;
  in.seekg(lfanew + 24);
  unsigned char magic[2] = {};
  in.read(reinterpret_cast<char*>(magic), 2);
  return magic[0] | magic[1] << 8;
}

// A 32-bit process on 64-bit Windows sees System32 redirected to SysWOW64. The probe must read
// the file the path names, and leave redirection on for everything else.
TEST(Win32BackEnd, System32IsReadUnredirected) {
  char windows[MAX_PATH] = {};
  ASSERT_GT(GetWindowsDirectoryA(windows, MAX_PATH), 0u);
  const std::string notepad = std::string(windows) + "\\system32\\notepad.exe";
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  if (sizeof(void*) == 4 && !wow64) GTEST_SKIP() << "32-bit Windows: nothing is redirected";

  EXPECT_EQ(GetProgramBitness(notepad.c_str()), 64);
  EXPECT_EQ(MagicSeenThroughRedirection(notepad), sizeof(void*) == 8 ? 0x20B : 0x10B);
}

// The probe in a thread of its own, waited for at most `limit`: a probe that blocks is reported
// instead of hanging the test. Such a thread is left behind, blocked; the process ends it.
struct TimedProbe {
  bool finished = false;
  probe::ProbeOutcome outcome;
};

TimedProbe ProbeWithin(const std::string& path, std::chrono::seconds limit) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    TimedProbe result;
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, path] {
    const probe::ProbeOutcome outcome = probe::ProbeExecutable(probe::SystemFileAccess(), path.c_str());
    const std::lock_guard<std::mutex> lock(shared->mutex);
    shared->result = TimedProbe{true, outcome};
    shared->done.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(shared->mutex);
  shared->done.wait_for(lock, limit, [&] { return shared->result.finished; });
  return shared->result;
}

// What stands behind a path: made by the case, kept until the probe is done.
struct Behind {
  std::string path;
  Handle held{INVALID_HANDLE_VALUE};
  std::string why_not;  // set when this machine cannot make it: the case is skipped
};

// The server end of a pipe that never writes: a read from its client waits for ever.
Behind SilentPipe(const testing::TempDir&) {
  const std::string name = "\\\\.\\pipe\\quorvel-silent-" + std::to_string(GetCurrentProcessId());
  const HANDLE server = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0, 0, nullptr);
  return Behind{name, Handle(server), server == INVALID_HANDLE_VALUE ? "no named pipe could be made" : ""};
}

// A serial port with nothing attached: a read waits for bytes that never come.
Behind SerialPort(const testing::TempDir&) {
  const std::string name = "\\\\.\\COM1";
  const bool opens = OpenHeld(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE).valid();
  return Behind{name, Handle(INVALID_HANDLE_VALUE), opens ? "" : "this machine has no serial port COM1 to open"};
}

Behind Plain(std::string path) { return Behind{std::move(path), Handle(INVALID_HANDLE_VALUE), ""}; }
Behind NullDevice(const testing::TempDir&) { return Plain("NUL"); }
Behind DiskFile(const testing::TempDir& dir) { return Plain(dir.Write("disk.exe", testing::Pe32Plus())); }
Behind Folder(const testing::TempDir& dir) { return Plain(dir.path().string()); }
Behind MissingFile(const testing::TempDir& dir) { return Plain(dir.path().string() + "\\missing.exe"); }

struct OpenCase {
  const char* name;
  Behind (*make)(const testing::TempDir&);
  std::int32_t bitness;
  probe::OpenFailure failure;
};

class WhatIsRead : public ::testing::TestWithParam<OpenCase> {};

// Only a file on a disk is read. Anything else that opens is closed again at once and answers 0;
// nothing changes for files, folders and missing paths.
TEST_P(WhatIsRead, OnlyFilesOnADiskAreRead) {
  const OpenCase& c = GetParam();
  testing::TempDir dir;
  const Behind behind = c.make(dir);
  if (!behind.why_not.empty()) GTEST_SKIP() << behind.why_not;

  const TimedProbe probed = ProbeWithin(behind.path, std::chrono::seconds(10));
  ASSERT_TRUE(probed.finished) << "the probe of " << behind.path << " was still blocked after 10 s";
  EXPECT_EQ(probed.outcome.bitness, c.bitness);
  EXPECT_EQ(static_cast<int>(probed.outcome.open_failure), static_cast<int>(c.failure));
  EXPECT_EQ(GetProgramBitness(behind.path.c_str()), c.bitness);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, WhatIsRead,
    ::testing::Values(OpenCase{"SilentPipe", &SilentPipe, 0, probe::OpenFailure::kNotRegularFile},
                      OpenCase{"SerialPort", &SerialPort, 0, probe::OpenFailure::kNotRegularFile},
                      OpenCase{"NullDevice", &NullDevice, 0, probe::OpenFailure::kNotRegularFile},
                      OpenCase{"DiskFile", &DiskFile, 64, probe::OpenFailure::kNone},
                      OpenCase{"Folder", &Folder, 0, probe::OpenFailure::kFolder},
                      OpenCase{"MissingFile", &MissingFile, 0, probe::OpenFailure::kNotFound}),
    [](const ::testing::TestParamInfo<OpenCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace quorvel
