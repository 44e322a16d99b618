// quorvel-probe against the floor: generates a set of files (PE32, PE32+, other files, files
// too short for a DOS header), then times whole runs of each program over the same list with a
// warm cache and prints the cost per file and the ratio. Then the walk with a cold cache and a
// warm one, over the set and over large real trees, against find and fdfind piped into parallel
// runs of the tool. Run by
// hand (bench/run.sh), never by the test suite: the figures depend on the machine and on what
// else it is doing.
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pe_fixtures.h"
#include "tests/support/pe_image_fixtures.h"

extern char** environ;

namespace {

struct Settings {
  std::string tool;
  std::string floor;
  std::string nothing;
  std::string file;  // empty: not installed
  std::string fdfind;  // empty: not installed
  std::string dir;
  int count = 20000;
  int runs = 9;
  std::vector<std::string> cold_trees;  // walked with a cold cache besides the set
  int cold_runs = 3;
};

[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "quorvel-bench: %s\n", message.c_str());
  std::exit(2);
}

Settings ParseSettings(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--tool") settings.tool = value;
    else if (name == "--floor") settings.floor = value;
    else if (name == "--nothing") settings.nothing = value;
    else if (name == "--file") settings.file = value;
    else if (name == "--fdfind") settings.fdfind = value;
    else if (name == "--dir") settings.dir = value;
    else if (name == "--count") settings.count = std::stoi(value);
    else if (name == "--runs") settings.runs = std::stoi(value);
    else if (name == "--cold-tree") settings.cold_trees.push_back(value);
    else if (name == "--cold-runs") settings.cold_runs = std::stoi(value);
    else Die("unknown option " + name);
  }
  if (settings.tool.empty() || settings.floor.empty() || settings.nothing.empty() || settings.dir.empty()) {
    Die("usage: quorvel-bench --tool P --floor P --nothing P --dir D [--file P] [--fdfind P] [--count N] [--runs R]"
        " [--cold-tree T]... [--cold-runs R]");
  }
  if (settings.count < 20000) Die("--count must be at least 20000");
  return settings;
}

void WriteFile(const std::string& path, const quorvel::testing::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) Die("cannot write " + path);
}

// One file of the set: 35 % PE32+, 35 % PE32, 20 % other files, 10 % shorter than 64 bytes.
quorvel::testing::Bytes MakeFile(int index, std::mt19937& random) {
  using quorvel::testing::Bytes;
  quorvel::testing::PeShape shape;
  shape.e_lfanew = 0x40 + 8 * static_cast<std::int64_t>(random() % 32);
  shape.tail = 512 + random() % 8192;
  switch (index % 20) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6:
      shape.machine = 0x8664;
      shape.magic = 0x20B;
      shape.nt_headers_size = 264;
      return quorvel::testing::MakePe(shape);
    case 7: case 8: case 9: case 10: case 11: case 12: case 13:
      return quorvel::testing::MakePe(shape);
    case 14: case 15: case 16: case 17: {
      Bytes text(100 + random() % 4000);
      for (auto& byte : text) byte = static_cast<std::uint8_t>('a' + random() % 26);
      return text;
    }
    default: return Bytes(random() % 64, 0x4D);
  }
}

struct FileSet {
  std::vector<std::string> paths;
  long expected[3] = {0, 0, 0};  // 64, 32, 0
};

FileSet Generate(const Settings& settings) {
  FileSet set;
  std::mt19937 random(12345);
  const int per_folder = 250;
  const std::string root = settings.dir + "/set";
  ::mkdir(settings.dir.c_str(), 0755);
  ::mkdir(root.c_str(), 0755);
  for (int i = 0; i < settings.count; ++i) {
    char folder[64];
    std::snprintf(folder, sizeof folder, "/d%03d", i / per_folder);
    if (i % per_folder == 0) ::mkdir((root + folder).c_str(), 0755);
    static const char* const kExtensions[] = {".exe", ".dll", ".sys", ".txt"};
    const std::string path =
        root + folder + "/f" + std::to_string(i) + kExtensions[static_cast<std::size_t>(i) % 4];
    WriteFile(path, MakeFile(i, random));
    set.paths.push_back(path);
    const int kind = i % 20;
    ++set.expected[kind < 7 ? 0 : kind < 14 ? 1 : 2];
  }
  return set;
}

// Whole images for --details, which goes on to the section table and, where they exist, the CLR
// header and the load configuration: a .NET AnyCPU dll and an x86-64 dll with a load
// configuration, in turns. The main set's PE files have no section table and so show the
// cheapest --details; these show the dearest.
std::vector<std::string> GenerateImages(const Settings& settings, int count) {
  std::vector<std::string> paths;
  const std::string root = settings.dir + "/images";
  ::mkdir(root.c_str(), 0755);
  for (int i = 0; i < count; ++i) {
    quorvel::testing::ImagePlan plan;
    if (i % 2 == 0) {
      plan.clr_flags = 0x1;
      plan.characteristics = 0x2102;
    } else {
      plan.pe32plus = true;
      plan.machine = 0x8664;
      plan.characteristics = 0x2022;
      plan.chpe = 0;
    }
    const std::string path = root + "/i" + std::to_string(i) + ".dll";
    WriteFile(path, quorvel::testing::MakeImage(plan));
    paths.push_back(path);
  }
  return paths;
}

struct Command {
  std::vector<std::string> args;
  std::string stdin_path;
  std::string stdout_path = "/dev/null";
};

// Wall time of one run, from spawn to exit, in seconds.
double RunOnce(const Command& command) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, command.stdin_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, command.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  for (const std::string& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) Die("cannot start " + command.args[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const auto stop = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) Die(command.args[0] + " failed");
  return std::chrono::duration<double>(stop - start).count();
}

double Median(const Command& command, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(RunOnce(command));
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The page cache emptied before a cold run. As root the kernel drops all of it; otherwise the
// pages of the tree's files are evicted one by one (what the listing of folders left cached stays).
class ColdCache {
 public:
  ColdCache() {
    std::ofstream probe_write("/proc/sys/vm/drop_caches");
    can_drop_ = ::geteuid() == 0 && probe_write.is_open();
  }

  const char* How() const {
    return can_drop_ ? "page cache dropped before each run: sync; echo 3 > /proc/sys/vm/drop_caches"
                     : "not root: before each run the files' pages were evicted with "
                       "posix_fadvise(POSIX_FADV_DONTNEED); folders' listings stay cached";
  }

  void Empty(const std::string& tree) const {
    ::sync();
    if (can_drop_) {
      std::ofstream drop("/proc/sys/vm/drop_caches");
      drop << "3\n";
      if (drop.flush()) return;
    }
    if (::nftw(tree.c_str(), Evict, 64, FTW_PHYS | FTW_MOUNT) != 0) Die("cannot walk " + tree);
  }

  // How many regular files the tree holds, as find -type f counts them.
  static long Files(const std::string& tree) {
    files_seen = 0;
    if (::nftw(tree.c_str(), Count, 64, FTW_PHYS) != 0) Die("cannot walk " + tree);
    return files_seen;
  }

 private:
  static int Evict(const char* path, const struct stat* info, int type, FTW* /*walk*/) {
    if (type != FTW_F || !S_ISREG(info->st_mode)) return 0;
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return 0;  // not ours to read: left as it is
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    return 0;
  }

  static int Count(const char* /*path*/, const struct stat* info, int type, FTW* /*walk*/) {
    if (type == FTW_F && S_ISREG(info->st_mode)) ++files_seen;
    return 0;
  }

  static inline long files_seen = 0;
  bool can_drop_ = false;
};

// The walk against the pipelines people use for speed today: find, which lists as fast as the
// disk allows, and fdfind, which lists in parallel but gives up the order. Each run with a cold
// cache, the programs in turns so that the machine's other work weighs on all alike; then the
// same warm. The walk is compared with the faster pipeline.
void CompareWalks(const Settings& settings, const ColdCache& cold, const std::string& tree, bool with_one_job) {
  const long files = ColdCache::Files(tree);
  std::printf("\n%s: %ld files\n", tree.c_str(), files);
  std::vector<std::pair<std::string, Command>> commands = {
      {"quorvel-probe -r", {{settings.tool, "-r", tree}, "/dev/null"}},
      {"find -type f -print0 | xargs -0 -P 8 -n 2000 quorvel-probe",
       {{"/bin/sh", "-c", "find \"$1\" -type f -print0 | xargs -0 -P 8 -n 2000 \"$0\"", settings.tool, tree},
        "/dev/null"}},
  };
  if (!settings.fdfind.empty()) {
    commands.push_back({"fdfind -0 -t f . | xargs -0 -P 8 -n 2000 quorvel-probe",
                        {{"/bin/sh", "-c", "\"$2\" -0 -t f . \"$1\" | xargs -0 -P 8 -n 2000 \"$0\"", settings.tool,
                          tree, settings.fdfind},
                         "/dev/null"}});
  }
  const std::size_t pipelines = commands.size() - 1;
  if (with_one_job) commands.push_back({"quorvel-probe -r -j 1", {{settings.tool, "-r", "-j", "1", tree}, "/dev/null"}});
  // No runs (--cold-runs 0) have no median: 0 is printed rather than an element of nothing.
  const auto median = [](std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  for (const bool warm : {false, true}) {
    const int runs = settings.cold_runs;
    if (runs <= 0) {
      std::printf("  %s cache: no runs asked for\n", warm ? "warm" : "cold");
      continue;
    }
    std::vector<std::vector<double>> times(commands.size());
    for (int round = 0; round < runs; ++round) {
      for (std::size_t i = 0; i < commands.size(); ++i) {
        if (!warm) cold.Empty(tree);
        times[i].push_back(RunOnce(commands[i].second));
      }
    }
    std::printf("  %s cache, median of %d runs\n", warm ? "warm" : "cold", runs);
    for (std::size_t i = 0; i < commands.size(); ++i) {
      std::string all;
      for (const double t : times[i]) all += (all.empty() ? "" : " ") + std::to_string(static_cast<int>(t * 1e3));
      std::printf("    %-60s %8.0f ms  (runs: %s)\n", commands[i].first.c_str(), median(times[i]) * 1e3, all.c_str());
    }
    std::size_t fastest = 1;
    for (std::size_t i = 2; i <= pipelines; ++i) {
      if (median(times[i]) < median(times[fastest])) fastest = i;
    }
    std::printf("    ratio -r / the faster pipeline (%s): %.3f (target at most %s)\n",
                commands[fastest].first.substr(0, commands[fastest].first.find(' ')).c_str(),
                median(times[0]) / median(times[fastest]), warm ? "1.0" : "0.85");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Settings settings = ParseSettings(argc, argv);
  std::printf("generating %d files in %s\n", settings.count, settings.dir.c_str());
  const FileSet set = Generate(settings);

  const int image_count = settings.count / 4;
  const std::vector<std::string> images = GenerateImages(settings, image_count);
  const std::string images0 = settings.dir + "/images0";
  {
    std::ofstream nul(images0, std::ios::binary);
    for (const std::string& path : images) nul << path << '\0';
  }

  const std::string list0 = settings.dir + "/list0";
  const std::string lines = settings.dir + "/lines";
  const std::string empty = settings.dir + "/empty";
  {
    std::ofstream nul(list0, std::ios::binary), nl(lines, std::ios::binary), none(empty, std::ios::binary);
    for (const std::string& path : set.paths) {
      nul << path << '\0';
      nl << path << '\n';
    }
  }

  // Both programs must give the same answers, and the generator's, before their times mean anything.
  const std::string answers = settings.dir + "/answers";
  RunOnce({{settings.floor}, list0, answers});  // also warms the cache
  const std::string floor_counts = ReadAll(answers);
  RunOnce({{settings.tool, "-0"}, list0, answers});
  const std::string tool_output = ReadAll(answers);
  long tool_counts[3] = {0, 0, 0};
  for (std::size_t at = 0; at < tool_output.size(); at = tool_output.find('\n', at) + 1) {
    const char first = tool_output[at];
    ++tool_counts[first == '6' ? 0 : first == '3' ? 1 : 2];
  }
  char expected_counts[96];
  std::snprintf(expected_counts, sizeof expected_counts, "64 %ld 32 %ld 0 %ld\n", set.expected[0], set.expected[1],
                set.expected[2]);
  if (floor_counts != expected_counts) Die("the floor answered " + floor_counts + " instead of " + expected_counts);
  if (tool_counts[0] != set.expected[0] || tool_counts[1] != set.expected[1] || tool_counts[2] != set.expected[2]) {
    Die("quorvel-probe's answers differ from the generator's");
  }
  std::printf("answers agree: %s", expected_counts);

  const double n = settings.count;
  const int runs = settings.runs;
  // The programs take turns, round after round, so that whatever else the machine is doing
  // weighs on each of them alike; each figure is a median over the rounds.
  std::vector<Command> commands = {
      {{settings.nothing}, empty},                                  // 0
      {{settings.floor}, empty},                                    // 1
      {{settings.tool, "-0"}, empty},                               // 2
      {{settings.floor}, list0},                                    // 3
      {{settings.floor, "--stat"}, list0},                          // 4
      {{settings.tool, "-0"}, list0},                               // 5
      {{settings.tool, "-0", "--format", "jsonl"}, list0},          // 6
      {{settings.tool, "-r", settings.dir + "/set"}, empty},        // 7
      {{settings.tool, "-0", "--details"}, list0},                  // 8
      {{settings.tool, "-0"}, images0},                             // 9
      {{settings.tool, "-0", "--details"}, images0},                // 10
  };
  std::vector<std::vector<double>> times(commands.size());
  std::vector<double> ratios;
  for (int round = 0; round < runs; ++round) {
    for (std::size_t i = 0; i < commands.size(); ++i) times[i].push_back(RunOnce(commands[i]));
    ratios.push_back(times[5].back() / times[3].back());
  }
  // No runs (--cold-runs 0) have no median: 0 is printed rather than an element of nothing.
  const auto median = [](std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  const double nothing = median(times[0]);
  const double floor_start = median(times[1]);
  const double tool_start = median(times[2]);
  const double floor = median(times[3]);
  const double floor_fstat = median(times[4]);
  const double tool = median(times[5]);
  const double tool_explain = median(times[6]);
  const double tool_walk = median(times[7]);
  const double tool_details = median(times[8]);
  const double images_plain = median(times[9]);
  const double images_details = median(times[10]);
  std::optional<double> file;
  if (!settings.file.empty()) file = Median({{settings.file, "-f", lines}, empty}, std::max(3, runs / 3));

  std::printf("\nstart-up, median of %d runs over an empty list\n", runs);
  std::printf("  %-36s %8.3f ms\n", "C program that does nothing", nothing * 1e3);
  std::printf("  %-36s %8.3f ms\n", "floor", floor_start * 1e3);
  std::printf("  %-36s %8.3f ms\n", "quorvel-probe -0", tool_start * 1e3);
  std::printf("\n%d files, warm cache, median of %d runs (whole run / files)\n", settings.count, runs);
  const auto row = [&](const char* name, double seconds) {
    std::printf("  %-36s %8.1f ms  %7.3f us/file  %6.2f x floor\n", name, seconds * 1e3, seconds / n * 1e6,
                seconds / floor);
  };
  row("floor (open, read, seek, read, close)", floor);
  row("floor with stat before each open", floor_fstat);
  row("quorvel-probe -0", tool);
  row("quorvel-probe -0 --format jsonl", tool_explain);
  row("quorvel-probe -r (walks the folders)", tool_walk);
  row("quorvel-probe -0 --details", tool_details);
  if (file) row("file -f", *file);
  std::printf("\n%d whole images (CLR header or load configuration), the same runs\n", image_count);
  const double m = image_count;
  std::printf("  %-36s %8.1f ms  %7.3f us/file\n", "quorvel-probe -0", images_plain * 1e3, images_plain / m * 1e6);
  std::printf("  %-36s %8.1f ms  %7.3f us/file\n", "quorvel-probe -0 --details", images_details * 1e3,
              images_details / m * 1e6);
  std::printf("cost of --details: %.3f us/file over the mixed set, %.3f us/file over whole images\n",
              (tool_details - tool) / n * 1e6, (images_details - images_plain) / m * 1e6);
  std::printf("ratio --details / plain probe: %.3f over the mixed set (target at most 1.5), %.3f over whole "
              "images (target at most 1.75)\n",
              tool_details / tool, images_details / images_plain);
  std::printf("\nratio quorvel-probe / floor: %.3f (target at most 1.15); median of the rounds' ratios %.3f\n",
              tool / floor, median(ratios));
  std::printf("without start-up: %.3f us/file against %.3f us/file, ratio %.3f\n", (tool - tool_start) / n * 1e6,
              (floor - floor_start) / n * 1e6, (tool - tool_start) / (floor - floor_start));
  std::printf("ratio quorvel-probe / floor with stat: %.3f\n", tool / floor_fstat);
  std::printf("ratio quorvel-probe -r / floor: %.3f\n", tool_walk / floor);

  const ColdCache cold;
  std::printf("\nthe walk against find | xargs -P, cold (%s) and warm\n", cold.How());
  CompareWalks(settings, cold, settings.dir + "/set", true);
  for (const std::string& tree : settings.cold_trees) CompareWalks(settings, cold, tree, false);
  return 0;
}
