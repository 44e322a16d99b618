// The POSIX back end: paths that are not regular files must answer 0 without blocking, and are
// never opened, even when they take a file's place between its lookup and its open.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "probe/header_walk.h"
#include "tests/support/fifo_watch.h"

#include "tests/support/pe_fixtures.h"
#include "probe/probe.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

TEST(PosixBackEnd, FifoWithNoWriterAnswersZeroAtOnce) {
  testing::TempDir dir;
  const std::string fifo = (dir.path() / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A blocking open would wait here for a writer forever; CTest's time limit would catch it.
  EXPECT_EQ(GetProgramBitness(fifo.c_str()), 0);
  EXPECT_EQ(probe::ProbeExecutable(probe::SystemFileAccess(), fifo.c_str()).open_failure,
            probe::OpenFailure::kNotRegularFile);
}

TEST(PosixBackEnd, DevicesAnswerZero) {
  EXPECT_EQ(GetProgramBitness("/dev/zero"), 0);
  EXPECT_EQ(GetProgramBitness("/dev/null"), 0);
}

TEST(PosixBackEnd, SymbolicLinkToAProgramIsFollowed) {
  testing::TempDir dir;
  const std::string target = dir.Write("target.exe", testing::Pe32Plus());
  const std::string link = (dir.path() / "link.exe").string();
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(GetProgramBitness(link.c_str()), 64);
}

TEST(PosixBackEnd, OpensReadOnlyAndCloseOnExec) {
  testing::TempDir dir;
  const std::string path = dir.Write("a.exe", testing::Pe32());
  auto& files = probe::SystemFileAccess();
  const probe::OpenResult opened = files.Open(path.c_str());
  ASSERT_TRUE(opened.opened);
  const int fd = static_cast<int>(opened.handle);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_ACCMODE, O_RDONLY);
  EXPECT_FALSE(files.Seek(opened.handle, -1));
  EXPECT_TRUE(files.Seek(opened.handle, 1 << 30));  // past the end is fine; the read then comes up short
  char byte = 0;
  EXPECT_EQ(files.Read(opened.handle, &byte, 1), 0u);
  files.Close(opened.handle);
}

TEST(PosixBackEnd, TheNativeToolItselfIsNoWindowsProgram) {
  char self[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(GetProgramBitness(self), 0);
}

// Each errno an open, a look-up or a listing leaves names its cause; the command-line tool's walk
// reads its folders' errors through the same map.
TEST(PosixBackEnd, EachErrnoNamesItsCause) {
  const std::pair<int, probe::OpenFailure> cases[] = {
      {ENOENT, probe::OpenFailure::kNotFound},      {ENOTDIR, probe::OpenFailure::kNotFound},
      {ELOOP, probe::OpenFailure::kLoop},           {ENAMETOOLONG, probe::OpenFailure::kNameTooLong},
      {EACCES, probe::OpenFailure::kAccessDenied},  {EPERM, probe::OpenFailure::kAccessDenied},
      {EISDIR, probe::OpenFailure::kFolder},        {ETXTBSY, probe::OpenFailure::kInUse},
      {EIO, probe::OpenFailure::kOther},            {EMFILE, probe::OpenFailure::kNoHandles},
      {ENFILE, probe::OpenFailure::kNoHandles},
  };
  for (const auto& [error, failure] : cases) {
    EXPECT_EQ(static_cast<int>(probe::FailureFromErrno(error)), static_cast<int>(failure)) << error;
  }
}

// Regular files shorter than a DOS header are answered from their size and never opened: the
// pseudo-files of /proc and debugfs report a size of 0, and reading some of them takes what
// they hold from their real reader. From 64 bytes on, the file is read.
TEST(PosixBackEnd, FilesShorterThanADosHeaderAreAnsweredUnopened) {
  testing::TempDir dir;
  struct Case {
    std::size_t size;
    probe::ProbeReason reason;
    int opens;
  };
  const Case cases[] = {{0, probe::ProbeReason::kShortDosHeader, 0},
                        {2, probe::ProbeReason::kShortDosHeader, 0},
                        {probe::kDosHeaderSize - 1, probe::ProbeReason::kShortDosHeader, 0},
                        {probe::kDosHeaderSize, probe::ProbeReason::kNegativeLfanew, 1}};
  for (const Case& c : cases) {
    testing::Bytes bytes(c.size, 0xFF);  // e_lfanew -1 once the header is whole
    if (c.size >= 2) bytes[0] = 'M', bytes[1] = 'Z';
    const std::string path = dir.Write("short-" + std::to_string(c.size), bytes);
    testing::OpenWatch watch(path);
    ASSERT_TRUE(watch.ok());
    const probe::ProbeOutcome outcome = probe::ProbeExecutable(probe::SystemFileAccess(), path.c_str());
    EXPECT_EQ(outcome.reason, c.reason) << c.size;
    EXPECT_EQ(outcome.open_failure, probe::OpenFailure::kNone) << c.size;
    EXPECT_EQ(watch.Opens(), c.opens) << c.size;
  }
}

// The kernel's log is a regular file of size 0 whose reader takes the messages it reads.
TEST(PosixBackEnd, KernelLogIsLeftUnread) {
  if (::access("/proc/kmsg", F_OK) != 0) GTEST_SKIP() << "no /proc/kmsg here";
  testing::OpenWatch watch("/proc/kmsg");
  ASSERT_TRUE(watch.ok());
  const probe::ProbeOutcome outcome = probe::ProbeExecutable(probe::SystemFileAccess(), "/proc/kmsg");
  EXPECT_EQ(outcome.reason, probe::ProbeReason::kShortDosHeader);
  EXPECT_EQ(watch.Opens(), 0);
}

// What takes the place of a regular file between its lookup and its open.
enum class Swap { kFifoWithAWaitingWriter, kDevice, kLinkToAProgram };

struct SwapCase {
  Swap swap;
  bool proc;  // opened through /proc/self/fd, or by name again as where /proc is not mounted
  bool follow_link;
};

std::string SwapName(const SwapCase& c) {
  const char* swaps[] = {"fifo", "device", "link"};
  return std::string(swaps[static_cast<int>(c.swap)]) + (c.proc ? "_proc" : "_no_proc") +
         (c.follow_link ? "_follow" : "_nofollow");
}

class SwappedBeforeTheOpen : public ::testing::TestWithParam<SwapCase> {};

// Through /proc the file looked up is the one opened, whatever has taken its name: its own bytes
// are read and the newcomer is never opened. Without /proc the file is opened by name again, and
// what is found there is refused unless it is a regular file: a FIFO or a device has then been
// opened (without waiting), but is never read, and a link that must not be followed is not.
TEST_P(SwappedBeforeTheOpen, TheFileLookedUpOrNothingIsRead) {
  const SwapCase& c = GetParam();
  testing::TempDir dir;
  const testing::Bytes program = testing::Pe32Plus();
  const std::string far = dir.Write("far.exe", testing::Pe32());
  (void)dir.Write("a.exe", program);
  const std::string a = (dir.path() / "a.exe").string();
  const std::string newcomer = (dir.path() / "newcomer").string();
  switch (c.swap) {
    case Swap::kFifoWithAWaitingWriter: ASSERT_EQ(::mkfifo(newcomer.c_str(), 0600), 0); break;
    case Swap::kDevice:
      if (::mknod(newcomer.c_str(), S_IFCHR | 0600, ::makedev(1, 5)) != 0) {
        GTEST_SKIP() << "making a device node (/dev/zero's numbers) needs root: " << std::strerror(errno);
      }
      break;
    case Swap::kLinkToAProgram: ASSERT_EQ(::symlink(far.c_str(), newcomer.c_str()), 0); break;
  }
  testing::OpenWatch watch(c.swap == Swap::kLinkToAProgram ? far : newcomer);
  ASSERT_TRUE(watch.ok());
  std::unique_ptr<testing::WaitingWriter> writer;
  if (c.swap == Swap::kFifoWithAWaitingWriter) writer = std::make_unique<testing::WaitingWriter>(newcomer);

  const int folder = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  bool swapped = false;
  const std::function<void()> between = [&] { swapped = ::rename(newcomer.c_str(), a.c_str()) == 0; };
  const probe::OpenResult opened =
      probe::OpenRegularFile(folder, "a.exe", c.follow_link, c.proc ? probe::ProcSelfFds() : -1, &between);
  ::close(folder);
  ASSERT_TRUE(swapped);
  std::vector<unsigned char> read(program.size() + 16);
  std::size_t got = 0;
  if (opened.opened) {
    got = probe::SystemFileAccess().Read(opened.handle, read.data(), read.size());
    probe::SystemFileAccess().Close(opened.handle);
  }
  read.resize(got);

  const bool refused_link = c.swap == Swap::kLinkToAProgram && !c.follow_link;
  if (c.proc) {
    ASSERT_TRUE(opened.opened);
    EXPECT_EQ(read, program) << "not the bytes of the file that was looked up";
    EXPECT_EQ(watch.Opens(), 0);
  } else if (c.swap == Swap::kLinkToAProgram && c.follow_link) {
    // A path the user gave may go through a link: the file it leads to is a regular one.
    ASSERT_TRUE(opened.opened);
    EXPECT_EQ(read, testing::Pe32());
  } else {
    EXPECT_FALSE(opened.opened);
    EXPECT_EQ(opened.failure, probe::OpenFailure::kNotRegularFile);
    if (refused_link) {
      EXPECT_EQ(watch.Opens(), 0);
    }
  }
  if (writer && c.proc) {
    EXPECT_FALSE(writer->Released(std::chrono::milliseconds(200))) << "the waiting writer was let go";
  }
}

INSTANTIATE_TEST_SUITE_P(Each, SwappedBeforeTheOpen,
                         ::testing::Values(SwapCase{Swap::kFifoWithAWaitingWriter, true, false},
                                           SwapCase{Swap::kFifoWithAWaitingWriter, true, true},
                                           SwapCase{Swap::kFifoWithAWaitingWriter, false, false},
                                           SwapCase{Swap::kDevice, true, false}, SwapCase{Swap::kDevice, true, true},
                                           SwapCase{Swap::kDevice, false, true},
                                           SwapCase{Swap::kLinkToAProgram, true, false},
                                           SwapCase{Swap::kLinkToAProgram, false, false},
                                           SwapCase{Swap::kLinkToAProgram, false, true}),
                         [](const ::testing::TestParamInfo<SwapCase>& param) { return SwapName(param.param); });

}  // namespace
}  // namespace quorvel
