// The POSIX walk: links are neither followed nor listed, nor are pipes; an unreadable folder
// is reported, not skipped; a folder swapped for a link mid-walk is not followed; nothing but a
// regular file is ever opened.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <thread>

#include "tests/cli/cli_harness.h"
#include "cli/folder.h"
#include "cli/text.h"
#include "tests/support/fifo_watch.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

TEST(CliPosix, OnlyTheSlashSeparates) {
  const std::pair<const char*, bool> cases[] = {{"a/", true}, {"a", false}, {"/", true}, {"", false}, {"a\\", false}};
  for (const auto& [path, ends] : cases) EXPECT_EQ(cli::EndsWithSeparator(path), ends) << path;
  std::string path = "dir";
  cli::AppendSeparator(path);
  EXPECT_EQ(path, "dir/");
  cli::AppendSeparator(path);
  EXPECT_EQ(path, "dir/");
}

class CliPosixTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing::Join(dir_.path().string(), "tree");
    outside_ = testing::Join(dir_.path().string(), "outside");
    ASSERT_TRUE(testing::MakeFolder(root_));
    ASSERT_TRUE(testing::MakeFolder(outside_));
    ASSERT_TRUE(testing::WriteBytes(testing::Join(outside_, "far.exe"), testing::Pe32()));
    ASSERT_TRUE(testing::WriteBytes(At("real.exe"), testing::Pe32Plus()));
  }
  std::string At(const std::string& name) const { return testing::Join(root_, name); }

  testing::TempDir dir_;
  std::string root_;
  std::string outside_;
};

TEST_F(CliPosixTree, LinksAndPipesInsideTheTreeAreNotListed) {
  ASSERT_EQ(::symlink(outside_.c_str(), At("link-to-folder").c_str()), 0);
  ASSERT_EQ(::symlink(testing::Join(outside_, "far.exe").c_str(), At("link-to-file.exe").c_str()), 0);
  ASSERT_EQ(::symlink(root_.c_str(), At("loop").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", At("dangling.exe").c_str()), 0);
  ASSERT_EQ(::mkfifo(At("pipe").c_str(), 0600), 0);
  const testing::ToolResult result = testing::RunTool({"-r", "--require", "64", root_});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "64\t" + At("real.exe") + "\n");
}

TEST_F(CliPosixTree, AFolderNamedThroughALinkIsWalked) {
  const std::string link = testing::Join(dir_.path().string(), "named-link");
  ASSERT_EQ(::symlink(outside_.c_str(), link.c_str()), 0);
  EXPECT_EQ(testing::RunTool({"-r", link}).out, "32\t" + link + "/far.exe\n");
}

TEST_F(CliPosixTree, PipeNamedOnTheCommandLineIsNotAFile) {
  ASSERT_EQ(::mkfifo(At("pipe").c_str(), 0600), 0);
  EXPECT_EQ(testing::RunTool({"--explain", "-r", At("pipe")}).out, "0\t" + At("pipe") + "\tcannot-open:not-a-file\n");
}

TEST_F(CliPosixTree, UnlistableFolderAnswersZeroOnItsOwnLine) {
  const testing::PermissionsApply permissions;  // root too
  ASSERT_TRUE(permissions.ok());
  const std::string locked = At("locked");
  ASSERT_TRUE(testing::MakeFolder(locked));
  ASSERT_TRUE(testing::WriteBytes(testing::Join(locked, "x.exe"), testing::Pe32Plus()));
  ASSERT_EQ(::chmod(locked.c_str(), 0300), 0);  // may be entered, not listed
  const testing::ToolResult result = testing::RunTool({"-r", "--explain", "--require", "64", root_});
  (void)::chmod(locked.c_str(), 0700);  // so that the temp folder can be removed
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "0\t" + locked + "\tcannot-open:access-denied\n64\t" + At("real.exe") + "\tpe32+\n");
}

TEST_F(CliPosixTree, Utf8NamesGoIntoJsonAsTheyAre) {
  const std::string name = At("\xe7\xa8\x8b\xe5\xba\x8f.exe");  // 程序.exe
  ASSERT_TRUE(testing::WriteBytes(name, testing::Pe32()));
  std::string root_json;
  cli::AppendJsonString(root_json, root_, cli::PathEncoding::kUtf8);
  root_json.pop_back();
  EXPECT_EQ(testing::RunTool({"--format=jsonl", name}).out,
            "{\"path\":" + root_json + "/\xe7\xa8\x8b\xe5\xba\x8f.exe\",\"bitness\":32,\"reason\":\"pe32\"}\n");
}

// Opening a FIFO releases a writer waiting on it (who then dies of EPIPE): a read-only checker
// must not. Named or walked, the FIFO is refused by its type and never opened.
TEST_F(CliPosixTree, FifoIsNeverOpenedNamedOrWalked) {
  ASSERT_EQ(::mkfifo(At("pipe.exe").c_str(), 0600), 0);
  testing::OpenWatch watch(At("pipe.exe"));
  ASSERT_TRUE(watch.ok());
  const testing::ToolResult named = testing::RunTool({"--explain", "--require", "64", At("pipe.exe")});
  EXPECT_EQ(named.exit_code, 1);
  EXPECT_EQ(named.out, "0\t" + At("pipe.exe") + "\tcannot-open:not-a-file\n");
  EXPECT_EQ(testing::RunTool({"-r", root_}).out, "64\t" + At("real.exe") + "\n");
  EXPECT_EQ(testing::RunTool({"-"}, At("pipe.exe") + "\n").out, "0\t" + At("pipe.exe") + "\n");
  EXPECT_EQ(watch.Opens(), 0);
}

int BindSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof address.sun_path) return -1;
  path.copy(address.sun_path, path.size());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Each refusal names its own cause: a link loop and a name too long are no missing file, and a
// socket is no file at all.
TEST_F(CliPosixTree, LoopsLongNamesAndSocketsHaveTheirOwnWords) {
  ASSERT_EQ(::symlink("loop-b", At("loop-a").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a", At("loop-b").c_str()), 0);
  const std::string long_name = At(std::string(300, 'n') + ".exe");
  const std::string long_path = root_ + std::string(5000, '/') + "real.exe";
  const int socket = BindSocket(At("sock"));
  ASSERT_GE(socket, 0);
  const testing::ToolResult result =
      testing::RunTool({"--explain", At("loop-a"), At("loop-a") + "/x.exe", long_name, long_path, At("sock")});
  ::close(socket);
  EXPECT_EQ(result.out, "0\t" + At("loop-a") + "\tcannot-open:loop\n" +                //
                            "0\t" + At("loop-a") + "/x.exe\tcannot-open:loop\n" +      //
                            "0\t" + long_name + "\tcannot-open:name-too-long\n" +      //
                            "0\t" + long_path + "\tcannot-open:name-too-long\n" +      //
                            "0\t" + At("sock") + "\tcannot-open:not-a-file\n");
}

// Paths from a list are looked up through the folder of the path before when it is the same;
// whatever the order, each answer is the one the same path gets as an operand.
TEST_F(CliPosixTree, ListPathsAnswerAsTheSamePathsGivenAsOperands) {
  ASSERT_TRUE(testing::MakeFolder(At("sub")));
  ASSERT_TRUE(testing::WriteBytes(At("sub/a.exe"), testing::Pe32()));
  ASSERT_TRUE(testing::WriteBytes(At("sub/b.exe"), testing::Pe32Plus()));
  ASSERT_EQ(::symlink(outside_.c_str(), At("link").c_str()), 0);
  ASSERT_EQ(::mkfifo(At("sub/pipe").c_str(), 0600), 0);
  const std::vector<std::string> paths = {
      At("sub/a.exe"), At("sub/b.exe"), At("sub/missing.exe"), At("real.exe"), At("sub/b.exe"),
      At("missing/a.exe"), At("real.exe/a.exe"), At("link/far.exe"), At("sub/pipe"), At("sub/."),
      At("sub/../real.exe"), At("sub/"), root_ + "//real.exe", "/", "/proc", "relative.exe", At("sub/a.exe")};
  std::string list;
  std::vector<std::string> args = {"--explain"};
  for (const std::string& path : paths) {
    list += path + '\0';
    args.push_back(path);
  }
  const testing::ToolResult operands = testing::RunTool(args);
  const testing::ToolResult listed = testing::RunTool({"--explain", "-0"}, list);
  EXPECT_EQ(listed.out, operands.out);
  EXPECT_EQ(testing::Lines(listed.out).size(), paths.size());
  EXPECT_NE(listed.out.find("32\t" + At("link/far.exe") + "\tpe32\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("0\t" + At("real.exe/a.exe") + "\tcannot-open:missing\n"), std::string::npos);
}

// Removes a tree that may be deeper than any path the system takes, by descriptors.
void RemoveTree(int parent, const char* name) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    if (DIR* dir = ::fdopendir(fd)) {
      std::vector<std::string> names;
      while (const dirent* entry = ::readdir(dir)) {
        const std::string entry_name = entry->d_name;
        if (entry_name != "." && entry_name != "..") names.push_back(entry_name);
      }
      for (const std::string& entry_name : names) {
        if (::unlinkat(::dirfd(dir), entry_name.c_str(), 0) != 0) RemoveTree(::dirfd(dir), entry_name.c_str());
      }
      ::closedir(dir);
    } else {
      ::close(fd);
    }
  }
  (void)::unlinkat(parent, name, AT_REMOVEDIR);
}

// A tree deeper than PATH_MAX bytes of path is walked to the bottom: each folder is opened from
// its parent, never by its whole path.
TEST_F(CliPosixTree, TreeDeeperThanTheLongestPathIsWalkedToTheBottom) {
  const std::string name(200, 'd');
  std::string bottom = At("deep");
  int folder = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(::mkdirat(folder, "deep", 0700), 0);
  int next = ::openat(folder, "deep", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::close(folder);
  folder = next;
  for (int level = 0; level < 25; ++level) {  // about 5,000 bytes of path
    ASSERT_EQ(::mkdirat(folder, name.c_str(), 0700), 0);
    next = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(folder);
    ASSERT_GE(next, 0);
    folder = next;
    bottom += "/" + name;
  }
  const int file = ::openat(folder, "bottom.exe", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ::close(folder);
  ASSERT_GE(file, 0);
  const testing::Bytes pe = testing::Pe32Plus();
  ASSERT_EQ(::write(file, pe.data(), pe.size()), static_cast<ssize_t>(pe.size()));
  ::close(file);
  ASSERT_GT(bottom.size(), 4096u);

  ASSERT_TRUE(testing::WriteBytes(At("shallow.exe"), pe));

  const testing::ToolResult result = testing::RunTool({"-r", "--explain", "--require", "64", At("deep")});
  // The details are read through the same folder as the probe, not by the path shown: they are
  // those of the same bytes at a short path.
  const testing::ToolResult details = testing::RunTool({"-r", "--details", At("deep")});
  const testing::ToolResult shallow = testing::RunTool({"--details", At("shallow.exe")});
  const int root = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  RemoveTree(root, "deep");
  ::close(root);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(result.out == "64\t" + bottom + "/bottom.exe\tpe32+\n") << result.out.substr(0, 200);
  const std::string fields = shallow.out.substr(shallow.out.find('\t', 3));  // from the tab after the path
  ASSERT_NE(fields.find("\tamd64\t"), std::string::npos) << shallow.out;
  EXPECT_TRUE(details.out == "64\t" + bottom + "/bottom.exe" + fields)
      << "expected after the path: " << fields << "got: " << details.out.substr(std::min(details.out.size(), bottom.size()));
}

// The worst moment, staged by hand through the walk's own calls: between the listing and the
// open, a subfolder becomes a link to a folder outside the tree, a file a link to a file
// outside, another file a FIFO. None of them is followed; the FIFO costs a 0, not a hang.
TEST_F(CliPosixTree, EntriesSwappedAfterTheListingAreNotFollowed) {
  ASSERT_TRUE(testing::MakeFolder(At("sub")));
  ASSERT_TRUE(testing::WriteBytes(At("sub/near.exe"), testing::Pe32Plus()));
  ASSERT_TRUE(testing::WriteBytes(At("file.exe"), testing::Pe32Plus()));
  ASSERT_TRUE(testing::WriteBytes(At("fifo.exe"), testing::Pe32Plus()));
  std::unique_ptr<cli::Folder> folder;
  ASSERT_EQ(cli::OpenFolder(root_, folder), probe::OpenFailure::kNone);
  std::vector<cli::FolderEntry> entries;
  ASSERT_EQ(folder->List(entries), probe::OpenFailure::kNone);
  ASSERT_EQ(entries.size(), 4u);

  ASSERT_EQ(::rename(At("sub").c_str(), At("sub-moved").c_str()), 0);
  ASSERT_EQ(::symlink(outside_.c_str(), At("sub").c_str()), 0);
  ASSERT_EQ(::unlink(At("file.exe").c_str()), 0);
  ASSERT_EQ(::symlink(testing::Join(outside_, "far.exe").c_str(), At("file.exe").c_str()), 0);
  ASSERT_EQ(::unlink(At("fifo.exe").c_str()), 0);
  ASSERT_EQ(::mkfifo(At("fifo.exe").c_str(), 0600), 0);

  std::unique_ptr<cli::Folder> subfolder;
  EXPECT_EQ(folder->OpenSubfolder("sub", At("sub"), subfolder), probe::OpenFailure::kNotRegularFile);
  EXPECT_EQ(subfolder, nullptr);
  const probe::ProbeOutcome file = folder->ProbeFile("file.exe");
  EXPECT_EQ(file.bitness, 0);
  EXPECT_EQ(file.open_failure, probe::OpenFailure::kNotRegularFile);
  auto fifo = std::async(std::launch::async, [&] { return folder->ProbeFile("fifo.exe"); });
  ASSERT_EQ(fifo.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the FIFO blocked the probe";
  EXPECT_EQ(fifo.get().bitness, 0);
}

// Between the listing and the open, one listed file becomes a FIFO whose writer waits for a
// reader, another the device node of /dev/zero (where this process may make one). Neither is
// opened: the writer still waits, and nothing is read from the device.
TEST_F(CliPosixTree, FifoWithAWaitingWriterOrADeviceTakingAListedFilesPlaceIsNeverOpened) {
  ASSERT_TRUE(testing::WriteBytes(At("fifo.exe"), testing::Pe32Plus()));
  ASSERT_TRUE(testing::WriteBytes(At("zero.exe"), testing::Pe32Plus()));
  std::unique_ptr<cli::Folder> folder;
  ASSERT_EQ(cli::OpenFolder(root_, folder), probe::OpenFailure::kNone);
  std::vector<cli::FolderEntry> entries;
  ASSERT_EQ(folder->List(entries), probe::OpenFailure::kNone);
  ASSERT_EQ(entries.size(), 3u);

  ASSERT_EQ(::unlink(At("fifo.exe").c_str()), 0);
  ASSERT_EQ(::mkfifo(At("fifo.exe").c_str(), 0600), 0);
  testing::OpenWatch fifo_opens(At("fifo.exe"));
  ASSERT_TRUE(fifo_opens.ok());
  const testing::WaitingWriter writer(At("fifo.exe"));
  auto fifo = std::async(std::launch::async, [&] { return folder->ProbeFile("fifo.exe"); });
  ASSERT_EQ(fifo.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the FIFO blocked the probe";
  const probe::ProbeOutcome fifo_outcome = fifo.get();
  EXPECT_EQ(fifo_outcome.reason, probe::ProbeReason::kCannotOpen);
  EXPECT_EQ(fifo_outcome.open_failure, probe::OpenFailure::kNotRegularFile);
  EXPECT_EQ(fifo_opens.Opens(), 0);
  EXPECT_FALSE(writer.Released(std::chrono::milliseconds(200))) << "the waiting writer was let go";

  ASSERT_EQ(::unlink(At("zero.exe").c_str()), 0);
  if (::mknod(At("zero.exe").c_str(), S_IFCHR | 0600, ::makedev(1, 5)) != 0) {
    GTEST_SKIP() << "the device half needs root to make a device node: " << std::strerror(errno);
  }
  testing::OpenWatch device_opens(At("zero.exe"));
  ASSERT_TRUE(device_opens.ok());
  const probe::ProbeOutcome device = folder->ProbeFile("zero.exe");
  EXPECT_EQ(device.reason, probe::ProbeReason::kCannotOpen);
  EXPECT_EQ(device.open_failure, probe::OpenFailure::kNotRegularFile);
  EXPECT_EQ(device_opens.Opens(), 0);
}

// The same race in the running tool: a subfolder and a link to a folder outside the tree trade
// places as fast as they can while the tree is walked again and again. A walk may find either,
// but never lists a file from outside under the tree's name.
TEST_F(CliPosixTree, FolderSwappedForALinkDuringWalksNeverLeadsOutside) {
  ASSERT_TRUE(testing::MakeFolder(At("sub")));
  ASSERT_TRUE(testing::WriteBytes(At("sub/near.exe"), testing::Pe32Plus()));
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(testing::WriteBytes(At("f" + std::to_string(i) + ".exe"), testing::Pe32()));
  ASSERT_EQ(::symlink(outside_.c_str(), At("swap").c_str()), 0);
  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  std::thread swapper([&] {
    const int root = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (!stop.load()) {
      if (::renameat2(root, "sub", root, "swap", RENAME_EXCHANGE) == 0) ++swaps;
    }
    ::close(root);
  });
  int outside_seen = 0;
  int inside_seen = 0;
  for (int walk = 0; walk < 400; ++walk) {
    const std::string out = testing::RunTool({"-r", root_}).out;
    if (out.find("far.exe") != std::string::npos) ++outside_seen;
    if (out.find("near.exe") != std::string::npos) ++inside_seen;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(outside_seen, 0) << "walks that listed a file from outside the tree, of 400";
  EXPECT_GT(swaps.load(), 0);
  EXPECT_GT(inside_seen, 0) << "the subfolder itself is still walked when it is in place";
}

}  // namespace
}  // namespace quorvel
