// The tool within the process's limits: its own shortage of descriptors is never a file's
// answer, a tree of any depth is walked under a small stack and few descriptors, and memory stays
// bounded whatever the length of the paths and the number of reads in flight.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "cli/cli.h"
#include "cli/exit_codes.h"
#include "cli/options.h"
#include "tests/cli/allocation_watch.h"
#include "tests/cli/cli_harness.h"
#include "tests/cli/scripted_file_access.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

// An open refused for want of descriptors says nothing about the file: it is tried again, and
// what it answers then is the answer. One that never succeeds ends the run with exit code 4 and
// a message, after the answers before it; never a "cannot-open" line and exit code 0.
TEST(CliShortage, AnOpenRefusedForWantOfDescriptorsIsTriedAgainNeverAnswered) {
  struct Case {
    const char* name;
    int refusals;  // of a.exe's opens, the first ones; -1: every one
    int exit_code;
    std::string out;
  };
  const Case cases[] = {
      {"refused once", 1, cli::kExitOk, "64\tb.exe\tpe32+\n32\ta.exe\tpe32\n64\tc.exe\tpe32+\n"},
      {"refused three times", 3, cli::kExitOk, "64\tb.exe\tpe32+\n32\ta.exe\tpe32\n64\tc.exe\tpe32+\n"},
      {"refused every time", -1, cli::kExitInternal, "64\tb.exe\tpe32+\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScriptedFileAccess files;
    files.Add("a.exe", testing::Pe32());
    files.Add("b.exe", testing::Pe32Plus());
    files.Add("c.exe", testing::Pe32Plus());
    files.Refuse("a.exe", probe::OpenFailure::kNoHandles, c.refusals);
    for (const char* jobs : {"1", "8"}) {
      SCOPED_TRACE(jobs);
      const testing::ToolResult result =
          testing::RunTool({"-j", jobs, "--explain", "b.exe", "a.exe", "c.exe"}, files);
      EXPECT_EQ(result.exit_code, c.exit_code);
      EXPECT_EQ(result.out, c.out);
      if (c.exit_code == cli::kExitInternal) {
        EXPECT_NE(result.err.find("quorvel-probe: out of "), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(": the answers are incomplete\n"), std::string::npos) << result.err;
      } else {
        EXPECT_EQ(result.err, "");
      }
      files.Refuse("a.exe", probe::OpenFailure::kNoHandles, c.refusals);  // again for the next run
    }
  }
}

#ifndef _WIN32

std::size_t DescriptorsOpen() {
  std::size_t open = 0;
  if (DIR* listed = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(listed)) open += entry->d_name[0] != '.' ? 1 : 0;
    ::closedir(listed);
    --open;  // the listing's own
  }
  return open;
}

// Lowers the process's limit on descriptors for a scope: the tool finds as many free as it
// would in a process of its own started under ulimit -n `as_if`, whatever this test program
// holds open already.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t as_if) {
    ok_ = ::getrlimit(RLIMIT_NOFILE, &saved_) == 0;
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(DescriptorsOpen()) + as_if - 3;  // a fresh process holds 3
    ok_ = ok_ && lowered.rlim_cur <= saved_.rlim_cur && ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;
  ~DescriptorLimit() {
    if (ok_) (void)::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

// Many folders of two files, a chain of folders with a file at each level, and two levels of
// one: on a slow device the window fills with reads, each holding its folder, while the walk
// goes on.
class CliDescriptorLimit : public ::testing::Test {
 protected:
  static constexpr int kFolders = 150;
  static constexpr int kChain = 60;

  void SetUp() override {
    root_ = testing::Join(dir_.path().string(), "tree");
    ASSERT_TRUE(testing::MakeFolder(root_));
    int serial = 0;
    for (int f = 0; f < kFolders; ++f) {
      const std::string folder = testing::Join(root_, "d" + std::to_string(1000 + f));
      ASSERT_TRUE(testing::MakeFolder(folder));
      for (const char* name : {"a.exe", "b.dll"}) ASSERT_TRUE(AddFile(testing::Join(folder, name), serial++));
    }
    std::string folder = root_;
    for (int level = 0; level < kChain; ++level) {
      folder = testing::Join(folder, "c");
      ASSERT_TRUE(testing::MakeFolder(folder));
      ASSERT_TRUE(AddFile(testing::Join(folder, "f.exe"), serial++));
    }
    // Files two levels down in a folder without subfolders, read while the walk holds the
    // folder above it: the one it just listed.
    folder = root_;
    for (const char* name : {"e", "e"}) {
      folder = testing::Join(folder, name);
      ASSERT_TRUE(testing::MakeFolder(folder));
      ASSERT_TRUE(AddFile(testing::Join(folder, "x.exe"), serial++));
    }
  }

  bool AddFile(const std::string& path, int serial) {
    const testing::Bytes bytes = serial % 3 == 0   ? testing::Pe32Plus()
                                 : serial % 3 == 1 ? testing::Pe32()
                                                   : testing::BytesOf("text, no program");
    files_.push_back(path);
    return testing::WriteBytes(path, bytes);
  }

  std::string List() const {
    std::string list;
    for (const std::string& file : files_) list += file + '\0';
    return list;
  }

  testing::TempDir dir_;
  std::string root_;
  std::vector<std::string> files_;
};

// Under the limit of ulimit -n 32, every -j answers as -j 1: the same lines in the same order,
// the same exit code, every file answered; for a walk, for operands and for lists.
TEST_F(CliDescriptorLimit, SlowReadsUnderALowLimitAnswerAsOneAtATime) {
  constexpr std::chrono::milliseconds kSlowOpen{2};
  const std::string list = List();
  std::string folders_list;
  for (const char* folder : {"d1003", "c", "d1100"}) folders_list += testing::Join(root_, folder) + '\0';
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const std::string& input;
    std::size_t lines;  // every file answered
  };
  const std::string none;
  const Case cases[] = {
      {"walk", {"-r", "--explain", root_}, none, files_.size()},
      {"walk with a gate", {"-r", "--require", "64", root_}, none, files_.size()},
      {"operands, folders walked in their place",
       {"-r", "--explain", testing::Join(root_, "d1007"), root_, files_[5]},
       none,
       2 + files_.size() + 1},
      {"list", {"--explain", "-0"}, list, files_.size()},
      {"list with -r, its folders walked", {"-r", "--explain", "-0"}, folders_list, 2 + kChain + 2},
  };
  const DescriptorLimit limit(32);
  ASSERT_TRUE(limit.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"-j", "1"});
    testing::StringSource one_in(c.input, 4096);  // as a pipe hands it over
    const testing::ToolResult one = testing::RunOnASlowDevice(args, one_in, nullptr, kSlowOpen);
    EXPECT_EQ(one.err, "");
    EXPECT_EQ(testing::Lines(one.out).size(), c.lines);
    EXPECT_EQ(one.out.find("cannot-open"), std::string::npos) << one.out.substr(0, 2000);
    for (const char* jobs : {"2", "16", "256"}) {
      SCOPED_TRACE(jobs);
      args[1] = jobs;
      testing::StringSource many_in(c.input, 4096);
      const testing::ToolResult many = testing::RunOnASlowDevice(args, many_in, nullptr, kSlowOpen);
      EXPECT_EQ(many.exit_code, one.exit_code);
      EXPECT_EQ(many.err, one.err);
      const auto first = std::mismatch(many.out.begin(), many.out.end(), one.out.begin(), one.out.end()).first;
      EXPECT_TRUE(many.out == one.out) << "first difference at byte " << first - many.out.begin() << ": "
                                       << many.out.substr(static_cast<std::size_t>(first - many.out.begin()), 200);
    }
  }
}

// The tool itself, from its place in the build tree (the tests run from build/tests/cli).
std::string ToolPath() {
  char self[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
  return path.substr(0, path.find_last_of('/')) + "/../../cli/quorvel-probe";
}

struct ProcessResult {
  int status = -1;  // the wait status
  std::string out;
  std::string err;
};

std::string ReadFile(const std::string& path) {
  std::string text;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char block[65536];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) != 0;) text.append(block, got);
    std::fclose(file);
  }
  return text;
}

// Runs the tool as a process of its own under the given limits on its stack and descriptors.
ProcessResult RunLimited(const std::vector<std::string>& args, rlim_t stack, rlim_t descriptors,
                         const std::string& scratch) {
  const std::string out_path = scratch + "/out";
  const std::string err_path = scratch + "/err";
  const std::string tool = ToolPath();
  std::vector<const char*> argv{tool.c_str()};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    // Only what is safe after a fork: system calls, then exec.
    const rlimit stack_limit{stack, stack};
    const rlimit descriptor_limit{descriptors, descriptors};
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(120);
    ::close(in);
    ::close(out);
    ::close(err);
    for (int fd = 3; fd < 1024; ++fd) (void)::close(fd);  // what this test program holds is not the tool's
    if (::setrlimit(RLIMIT_STACK, &stack_limit) != 0 || ::setrlimit(RLIMIT_NOFILE, &descriptor_limit) != 0) {
      ::_exit(121);
    }
    ::execv(tool.c_str(), const_cast<char* const*>(argv.data()));
    ::_exit(122);
  }
  ProcessResult result;
  if (child < 0) return result;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = status;
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  return result;
}

// A folder of the test's own, on a file system in memory where there is one: on a busy disk
// each folder removed may take milliseconds, and a deep chain has tens of thousands.
class ScratchDir {
 public:
  ScratchDir() {
    struct stat info {};
    const bool memory = ::stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) && ::access("/dev/shm", W_OK) == 0;
    std::string pattern = (memory ? std::string("/dev/shm") : std::filesystem::temp_directory_path().string()) +
                          "/quorvel-test-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A chain of folders, each holding the next, with files at the bottom or at every level, built
// and removed by descriptors: its paths may be far longer than any the system takes.
class Chain {
 public:
  enum class Files : bool { kAtTheBottom, kAtEveryLevel };

  Chain(const std::string& parent, int depth, const std::string& name, const std::vector<std::string>& files,
        const testing::Bytes& bytes, Files where = Files::kAtTheBottom)
      : parent_(parent), depth_(depth), name_(name) {
    int folder = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok_ = folder >= 0;
    for (int level = 0; level < depth && folder >= 0; ++level) {
      const int next =
          ::mkdirat(folder, name.c_str(), 0700) == 0 ? ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
      ::close(folder);
      folder = next;
      if (next < 0) break;
      built_ = level + 1;
      if (where == Files::kAtEveryLevel || built_ == depth) ok_ = ok_ && AddFiles(folder, files, bytes);
    }
    ok_ = ok_ && folder >= 0;
    if (folder >= 0) ::close(folder);
  }
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;
  // From the bottom up, one descriptor at a time.
  ~Chain() {
    int folder = ::open(parent_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < built_ && folder >= 0; ++level) {
      const int next = ::openat(folder, name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      ::close(folder);
      folder = next;
    }
    if (folder < 0) return;
    for (int level = 0; level < built_; ++level) {
      RemoveFiles(folder);
      const int up = ::openat(folder, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(folder);
      if (up < 0) return;
      (void)::unlinkat(up, name_.c_str(), AT_REMOVEDIR);
      folder = up;
    }
    ::close(folder);
  }
  bool ok() const { return ok_ && built_ == depth_; }
  // The path of the folder at the bottom.
  std::string Bottom() const {
    std::string path = parent_;
    for (int level = 0; level < depth_; ++level) path += "/" + name_;
    return path;
  }

 private:
  static bool AddFiles(int folder, const std::vector<std::string>& files, const testing::Bytes& bytes) {
    bool ok = true;
    for (const std::string& file_name : files) {
      const int file = ::openat(folder, file_name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      ok = ok && file >= 0 && ::write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
      if (file >= 0) ::close(file);
    }
    return ok;
  }

  // The files of one level; unlinking its subfolder fails, which goes with the level above.
  static void RemoveFiles(int folder) {
    DIR* const listed = ::fdopendir(::dup(folder));
    if (listed == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listed)) {
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    ::closedir(listed);
    for (const std::string& file_name : names) (void)::unlinkat(folder, file_name.c_str(), 0);
  }

  std::string parent_;
  int depth_;
  std::string name_;
  int built_ = 0;
  bool ok_ = false;
};

// Tens of thousands of levels under a 4 MB stack and 32 descriptors: the file at the bottom is
// answered, at every -j, and the walk ends as it should.
TEST(CliDepth, TensOfThousandsOfLevelsUnderASmallStackAndFewDescriptors) {
  const ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string& root = dir.path();
  const Chain chain(root, 30000, "d", {"bottom.exe"}, testing::Pe32Plus());
  ASSERT_TRUE(chain.ok());
  const std::string expected = "64\t" + chain.Bottom() + "/bottom.exe\tpe32+\n";
  for (const char* jobs : {"1", "16", "256"}) {
    SCOPED_TRACE(jobs);
    const ProcessResult result =
        RunLimited({"-j", jobs, "-r", "--explain", "--require", "64", root + "/d"}, 4u << 20, 32, root);
    ASSERT_TRUE(WIFEXITED(result.status)) << "status " << result.status;
    EXPECT_EQ(WEXITSTATUS(result.status), 0) << result.err;
    EXPECT_TRUE(result.out == expected) << result.out.size() << " bytes: " << result.out.substr(0, 300);
    EXPECT_EQ(result.err, "");
  }
}

// Under the smallest limits a walk can run in at all, every -j answers as -j 1 does without a
// limit: a file read in a folder two levels down is not refused for want of the descriptors that
// the folders above it hold; they are closed, and found again.
TEST_F(CliDescriptorLimit, AWalkUnderTheSmallestLimitsAnswersAsOneAtATime) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Their runtimes open descriptors of their own as they go (to tell whether memory may be read).
  const rlim_t smallest = 16;
#else
  const rlim_t smallest = 8;
#endif
  const ProcessResult one = RunLimited({"-j", "1", "-r", "--explain", root_}, 8u << 20, 1024, dir_.path().string());
  ASSERT_TRUE(WIFEXITED(one.status) && WEXITSTATUS(one.status) == 0) << one.status << " " << one.err;
  ASSERT_EQ(testing::Lines(one.out).size(), files_.size());
  for (const rlim_t limit : {smallest, smallest + 1, smallest + 2, smallest + 4, rlim_t{32}}) {
    for (const char* jobs : {"1", "2", "16", "256"}) {
      SCOPED_TRACE("ulimit -n " + std::to_string(limit) + ", -j " + jobs);
      const ProcessResult many = RunLimited({"-j", jobs, "-r", "--explain", root_}, 8u << 20, limit, dir_.path().string());
      ASSERT_TRUE(WIFEXITED(many.status)) << "status " << many.status;
      EXPECT_EQ(WEXITSTATUS(many.status), 0) << many.err;
      EXPECT_EQ(many.err, "");
      EXPECT_TRUE(many.out == one.out) << testing::Lines(many.out).size() << " lines";
    }
  }
}

// With far too few descriptors for even one read, the run stops with exit code 4 and says why,
// rather than answering files it could not open.
TEST(CliDepth, NoDescriptorLeftForOneReadEndsWithExitCode4) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Their runtimes open a pipe to tell whether memory may be read, and report memory they cannot
  // check: with every descriptor taken, they would fail the tool that runs out as it should.
  GTEST_SKIP() << "the sanitizers' runtimes need descriptors of their own, which this case leaves none of";
#endif
  testing::TempDir dir;
  const std::string root = dir.path().string();
  const Chain chain(root, 20, "d", {"bottom.exe"}, testing::Pe32Plus());
  ASSERT_TRUE(chain.ok());
  const ProcessResult result = RunLimited({"-r", root + "/d"}, 8u << 20, 6, root);
  ASSERT_TRUE(WIFEXITED(result.status)) << "status " << result.status;
  EXPECT_EQ(WEXITSTATUS(result.status), cli::kExitInternal);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "quorvel-probe: out of file descriptors, even reading one file at a time (ulimit -n): the answers are "
            "incomplete\n");
}

// Counts the lines and bytes written, and keeps none: a digest of them tells whether they were
// the lines expected, in their order.
class CountingSink final : public cli::ByteSink {
 public:
  bool Write(std::string_view text) override {
    bytes += text.size();
    lines += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    digest = Digest(digest, text);
    return true;
  }
  // FNV-1a over every byte, whatever the blocks they came in.
  static std::uint64_t Digest(std::uint64_t digest, std::string_view text) {
    for (const char byte : text) digest = (digest ^ static_cast<unsigned char>(byte)) * 0x100000001b3u;
    return digest;
  }
  static constexpr std::uint64_t kEmptyDigest = 0xcbf29ce484222325u;

  std::size_t bytes = 0;
  std::size_t lines = 0;
  std::uint64_t digest = kEmptyDigest;
};

// Paths of about 77 KB (300 folders of 255-byte names) with many files at the bottom, read 256 at
// once from a slow device: what the tool holds stays within a few tens of megabytes, where a
// window of 16,384 answers of such paths would hold a gigabyte.
TEST(CliMemory, LongPathsAtManyJobsStayWithinTensOfMegabytes) {
  const ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string& root = dir.path();
  constexpr int kFiles = 2000;
  std::vector<std::string> files;
  for (int i = 0; i < kFiles; ++i) files.push_back("f" + std::to_string(10000 + i) + ".dll");
  const Chain chain(root, 300, std::string(255, 'n'), files, testing::Pe32());
  ASSERT_TRUE(chain.ok());

  // The answers are counted as they go out, not kept: they alone are 150 MB.
  CountingSink sink;
  testing::ResetPeakLive();
  const std::size_t before = testing::PeakLive();
  testing::StringSource none;
  const testing::ToolResult result = testing::RunOnASlowDevice(
      {"-j", "256", "-r", "--require", "32", root + "/" + std::string(255, 'n')}, none, &sink, std::chrono::milliseconds{50});
  const std::size_t peak = testing::PeakLive() - before;
  EXPECT_EQ(result.exit_code, cli::kExitOk) << result.err;
  EXPECT_EQ(sink.lines, static_cast<std::size_t>(kFiles));
  EXPECT_GT(sink.bytes, std::size_t{kFiles} * 300 * 256);
  std::printf("peak memory over paths of %zu bytes at -j 256: %.1f MB\n", sink.bytes / sink.lines,
              static_cast<double>(peak) / (1 << 20));
  EXPECT_LT(peak, std::size_t{32} << 20);
}

// Hundreds of levels, each with a hundred files of long names and its subfolder among them: the
// entries that wait at every level while the walk is below must not add up to memory that grows
// with the depth. The lines stay those of a walk, in its order: by name within each folder, a
// subfolder's files at its place.
TEST(CliMemory, EntriesWaitingAtEveryLevelOfADeepTreeStayWithinAFewMegabytes) {
  const ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string& root = dir.path();
  constexpr int kDepth = 400;
  constexpr int kFiles = 100;
  const std::string sub = "f00050";  // sorts between the names of files 49 and 50
  std::vector<std::string> files;
  for (int i = 0; i < kFiles; ++i) {
    std::string name = std::to_string(100000 + i);
    name[0] = 'f';
    files.push_back(name + std::string(244, 'x'));
  }
  const Chain chain(root, kDepth, sub, files, testing::Bytes{}, Chain::Files::kAtEveryLevel);
  ASSERT_TRUE(chain.ok());

  // Files 0 to 49 of each level going down, all of the bottom's, then files 50 to 99 of each
  // level coming up.
  std::uint64_t expected = CountingSink::kEmptyDigest;
  std::vector<std::string> levels{root + "/" + sub};
  for (int level = 1; level < kDepth; ++level) levels.push_back(levels.back() + "/" + sub);
  const auto answer = [&](int level, int file) {
    expected = CountingSink::Digest(expected, "0\t" + levels[static_cast<std::size_t>(level)] + "/" +
                                                  files[static_cast<std::size_t>(file)] + "\tshort-dos-header\n");
  };
  for (int level = 0; level < kDepth; ++level) {
    for (int file = 0; file < (level + 1 == kDepth ? kFiles : kFiles / 2); ++file) answer(level, file);
  }
  for (int level = kDepth - 2; level >= 0; --level) {
    for (int file = kFiles / 2; file < kFiles; ++file) answer(level, file);
  }

  for (const char* jobs : {"1", "16"}) {
    SCOPED_TRACE(jobs);
    CountingSink sink;
    testing::ResetPeakLive();
    const std::size_t before = testing::PeakLive();
    testing::StringSource none;
    const testing::ToolResult result = testing::RunOnASlowDevice({"-j", jobs, "-r", "--explain", levels[0]}, none, &sink);
    const std::size_t peak = testing::PeakLive() - before;
    EXPECT_EQ(result.exit_code, cli::kExitOk) << result.err;
    EXPECT_EQ(sink.lines, std::size_t{kDepth} * kFiles);
    EXPECT_EQ(sink.digest, expected) << "not the lines of the walk, or not in its order";
    std::printf("peak memory at -j %s over %d levels of %d files of %zu-byte names: %.1f MB\n", jobs, kDepth, kFiles,
                files[0].size(), static_cast<double>(peak) / (1 << 20));
    // At -j 1 the window holds one answer: what shows is what the walk keeps of its listings.
    if (std::string(jobs) == "1") {
      EXPECT_LT(peak, std::size_t{6} << 20);
    }
  }
}

#endif

}  // namespace
}  // namespace quorvel
