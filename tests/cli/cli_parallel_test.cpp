// Many reads at once give the answers of one read at a time: the same lines in the same order,
// the same messages and exit codes, over a tree that mixes every kind of answer, files and
// folders that may not be read, and files removed while the tool runs. And a run that stops
// (its output refused) stops at once, writing nothing more.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "cli/byte_streams.h"
#include "cli/cli.h"
#include "cli/exit_codes.h"
#include "cli/options.h"
#include "tests/cli/cli_harness.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

std::vector<std::string> With(std::vector<std::string> args, const std::string& jobs) {
  args.insert(args.begin(), {"-j", jobs});
  return args;
}

// A tree of a few thousand files: 32 folders of 64 files, each third one with a subfolder of 10
// more; every kind of answer in turns, one file in 23 unreadable, one folder in 9 not to be
// entered.
class CliParallelTree : public ::testing::Test {
 protected:
  static constexpr int kFolders = 32;
  static constexpr std::size_t kFilesPerFolder = 64;

  void SetUp() override {
    root_ = testing::Join(dir_.path().string(), "tree");
    ASSERT_TRUE(Build());
  }

  bool Build() {
    locks_.clear();
    files_.clear();
    std::error_code ignored;
    std::filesystem::remove_all(dir_.path() / "tree", ignored);
    if (!testing::MakeFolder(root_)) return false;
    int serial = 0;
    for (int f = 0; f < kFolders; ++f) {
      const std::string folder = testing::Join(root_, "d" + std::to_string(f));
      if (!testing::MakeFolder(folder)) return false;
      for (std::size_t i = 0; i < kFilesPerFolder; ++i) {
        if (!AddFile(folder, "f" + std::to_string(i) + ".exe", serial++)) return false;
      }
      if (f % 3 == 1) {
        const std::string sub = testing::Join(folder, "sub");
        if (!testing::MakeFolder(sub)) return false;
        for (int i = 0; i < 10; ++i) {
          if (!AddFile(sub, "s" + std::to_string(i) + ".dll", serial++)) return false;
        }
      }
      if (f % 9 == 4) locks_.push_back(std::make_unique<testing::Unreadable>(folder));
    }
    return std::all_of(locks_.begin(), locks_.end(), [](const auto& lock) { return lock->ok(); });
  }

  bool AddFile(const std::string& folder, const std::string& name, int serial) {
    const std::string path = testing::Join(folder, name);
    testing::Bytes bytes;
    switch (serial % 6) {
      case 0: bytes = testing::Pe32Plus(); break;
      case 1: bytes = testing::Pe32(); break;
      case 2: bytes = testing::Bytes(20, 0x4D); break;  // shorter than a DOS header
      case 3: bytes = testing::BytesOf("plain text, no program at all: " + std::string(300, 'x')); break;
      case 4: {
        testing::PeShape shape;
        shape.magic = 0x107;  // a ROM image
        bytes = testing::MakePe(shape);
        break;
      }
      default: bytes = {}; break;
    }
    if (!testing::WriteBytes(path, bytes)) return false;
    files_.push_back(path);
    if (serial % 23 == 5) {
      locks_.push_back(std::make_unique<testing::Unreadable>(path));
      return locks_.back()->ok();
    }
    return true;
  }

  // The tree's files as a list for -0, with a missing path and a folder among them.
  std::string List() const {
    std::string list;
    for (std::size_t i = 0; i < files_.size(); ++i) {
      list += files_[i] + '\0';
      if (i % 500 == 7) list += testing::Join(root_, "missing.exe") + '\0' + testing::Join(root_, "d3") + '\0';
    }
    return list;
  }

  testing::TempDir dir_;
  std::string root_;
  std::vector<std::string> files_;
  std::vector<std::unique_ptr<testing::Unreadable>> locks_;
};

TEST_F(CliParallelTree, ManyReadsAtOnceAnswerAsOneAtATime) {
  const testing::PermissionsApply permissions;
  ASSERT_TRUE(permissions.ok());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool list;  // the tree's files on standard input
  };
  const std::string d3 = testing::Join(root_, "d3");
  const Case cases[] = {
      {"walk", {"-r", root_}, false},
      {"walk, reasons, a gate", {"-r", "--explain", "--require", "64", root_}, false},
      {"walk, details in JSON", {"-r", "--details", "--format", "jsonl", root_}, false},
      {"walk, NUL-ended, a field gate", {"-r", "-z", "--require", "runs-as=64", root_}, false},
      {"operands, folders walked in their place", {"-r", "--explain", d3, root_, d3}, false},
      {"list", {"--explain", "-0"}, true},
      {"list with -r: its folders walked in their place", {"-r", "--explain", "-0"}, true},
      {"list, details", {"--details", "-0"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::StringSource one_in(c.list ? List() : std::string{}, 4096);
    const testing::ToolResult one = testing::RunTool(With(c.args, "1"), cli::ToolFileAccess(), one_in);
    for (const char* jobs : {"2", "8", "64"}) {
      SCOPED_TRACE(jobs);
      testing::StringSource many_in(c.list ? List() : std::string{}, 4096);
      const testing::ToolResult many = testing::RunOnASlowDevice(With(c.args, jobs), many_in);
      EXPECT_EQ(many.exit_code, one.exit_code);
      EXPECT_EQ(many.err, one.err);
      EXPECT_TRUE(many.out == one.out) << "first difference at byte "
                                       << std::mismatch(many.out.begin(), many.out.end(), one.out.begin(),
                                                        one.out.end()).first - many.out.begin();
    }
    if (!c.list && c.args.size() == 2) {
      // The fixture holds what it should: every file outside the folders that may not be
      // entered, and one line for each such folder.
      std::size_t locked_folders = 0;
      std::size_t hidden = 0;
      for (int f = 4; f < kFolders; f += 9) {
        ++locked_folders;
        hidden += f % 3 == 1 ? kFilesPerFolder + 10 : kFilesPerFolder;
      }
      EXPECT_EQ(testing::Lines(one.out).size(), files_.size() - hidden + locked_folders);
    }
  }
}

// Files removed between two pieces of a list: the tool answers each piece before it reads the
// next, so the removal falls at the same place in both runs, and the answers must match.
class RemovingSource final : public cli::ByteSource {
 public:
  RemovingSource(std::string text, std::size_t piece, std::function<void()> removal)
      : source_(std::move(text), piece), removal_(std::move(removal)) {}
  std::size_t Read(char* buffer, std::size_t count) override {
    if (++reads_ == 3) removal_();
    return source_.Read(buffer, count);
  }
  bool failed() const override { return source_.failed(); }

 private:
  testing::StringSource source_;
  std::function<void()> removal_;
  int reads_ = 0;
};

TEST_F(CliParallelTree, FilesRemovedWhileAListIsReadAnswerAlike) {
  const testing::PermissionsApply permissions;
  ASSERT_TRUE(permissions.ok());
  const auto remove_some = [this] {
    std::error_code ignored;  // a file in a folder that may not be entered stays
    for (std::size_t i = 0; i < files_.size(); i += 4) (void)std::filesystem::remove(files_[i], ignored);
  };
  const std::string list = List();
  RemovingSource one_in(list, 8192, remove_some);
  const testing::ToolResult one = testing::RunTool({"-j", "1", "-r", "--explain", "-0"}, cli::ToolFileAccess(), one_in);
  ASSERT_TRUE(Build());
  RemovingSource many_in(list, 8192, remove_some);
  const testing::ToolResult many = testing::RunOnASlowDevice({"-j", "8", "-r", "--explain", "-0"}, many_in);
  EXPECT_EQ(many.exit_code, one.exit_code);
  EXPECT_TRUE(many.out == one.out);
  EXPECT_NE(one.out.find("cannot-open:missing"), std::string::npos);
}

// Files removed while the walk runs, by another thread, at no fixed moment: every file that
// stays is answered as by one read at a time and in the same order; a removed one is answered
// as it was, as a file that cannot be opened (missing; on Windows also in use or denied while
// the removal holds it), or not at all (removed before its folder was listed).
TEST_F(CliParallelTree, FilesRemovedDuringAWalkLeaveTheOtherAnswersAlone) {
  const testing::PermissionsApply permissions;
  ASSERT_TRUE(permissions.ok());
  const testing::ToolResult one = testing::RunTool({"-j", "1", "-r", "--explain", root_});
  std::set<std::string> removed;
  for (std::size_t i = 3; i < files_.size(); i += 5) removed.insert(files_[i]);
  std::atomic<bool> go{false};
  std::thread remover([&] {
    while (!go.load()) std::this_thread::yield();
    std::error_code ignored;  // a file in a folder that may not be entered stays
    for (const std::string& path : removed) (void)std::filesystem::remove(path, ignored);
  });
  testing::StringSource in;
  go = true;
  const testing::ToolResult many = testing::RunOnASlowDevice({"-j", "8", "-r", "--explain", root_}, in);
  remover.join();
  const auto path_of = [](const std::string& line) {
    const std::size_t tab = line.find('\t');
    return line.substr(tab + 1, line.rfind('\t') - tab - 1);
  };
  std::vector<std::string> kept_one;
  std::set<std::string> answers_one;
  for (const std::string& line : testing::Lines(one.out)) {
    answers_one.insert(line);
    if (removed.count(path_of(line)) == 0) kept_one.push_back(line);
  }
  std::vector<std::string> kept_many;
  for (const std::string& line : testing::Lines(many.out)) {
    const std::string path = path_of(line);
    if (removed.count(path) == 0) {
      kept_many.push_back(line);
    } else {
      EXPECT_TRUE(answers_one.count(line) == 1 || line.rfind("0\t" + path + "\tcannot-open", 0) == 0) << line;
    }
  }
  EXPECT_EQ(kept_many, kept_one);
}

// A sink that takes the first write and refuses every later one: the reader went away.
class ClosingSink final : public cli::ByteSink {
 public:
  bool Write(std::string_view bytes) override {
    ++writes;
    if (writes > 1) return false;
    text.append(bytes);
    return true;
  }
  std::string text;
  int writes = 0;
};

// Output refused in the middle of a walk: the run ends with exit code 3, its threads joined,
// after the same bytes as one read at a time, and tries no write after the one refused.
TEST_F(CliParallelTree, RefusedOutputEndsTheWalkAtOnce) {
  for (const char* jobs : {"1", "8"}) {
    SCOPED_TRACE(jobs);
    ClosingSink sink;
    testing::StringSource in;
    const testing::ToolResult result = testing::RunOnASlowDevice({"-j", jobs, "-r", "--details", root_}, in, &sink);
    EXPECT_EQ(result.exit_code, cli::kExitIoError);
    EXPECT_EQ(result.err, "quorvel-probe: cannot write to standard output\n");
    EXPECT_EQ(sink.writes, 2);
    EXPECT_GE(sink.text.size(), 64u * 1024u);
    EXPECT_EQ(sink.text, testing::RunTool({"-j", "1", "-r", "--details", root_}).out.substr(0, sink.text.size()));
  }
}

#ifndef _WIN32
// The number of threads this process runs now.
std::size_t OwnThreads() {
  std::error_code error;
  std::size_t threads = 0;
  for (std::filesystem::directory_iterator task("/proc/self/task", error), end; !error && task != end;
       task.increment(error)) {
    ++threads;
  }
  return threads;
}

// A sink that looks, at every block written, how many threads the process runs.
class ThreadCountingSink final : public cli::ByteSink {
 public:
  bool Write(std::string_view bytes) override {
    most_threads = std::max(most_threads, OwnThreads());
    text.append(bytes);
    return true;
  }
  std::string text;
  std::size_t most_threads = 0;
};

// When the reads wait for the device, the walk's and the lists' reads run on the pool's
// threads: while the answers are written, the process runs more threads than before.
TEST_F(CliParallelTree, WalksAndListsReadOnThreadsWhenReadsAreSlow) {
  // A sanitizer's runtime starts a thread of its own with the first thread started: before the
  // count.
  std::thread([] {}).join();
  const std::size_t before = OwnThreads();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool list;
  };
  const Case cases[] = {
      {"walk", {"-r", root_}, false},
      {"list", {"-0"}, true},
      {"list with -r", {"-r", "-0"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::StringSource in(c.list ? List() : std::string{});
    ThreadCountingSink sink;
    (void)testing::RunOnASlowDevice(With(c.args, "8"), in, &sink);
    EXPECT_GT(sink.most_threads, before);
    EXPECT_EQ(OwnThreads(), before) << "every thread is joined when the run ends";
  }
}
#endif

}  // namespace
}  // namespace quorvel
