// The built executable itself, through a shell: the exit codes a script sees, standard input
// through a real redirection, and lines that end with a line feed on every platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include <sstream>

#ifdef _WIN32
#include <windows.h>

#include "common/code_page.h"
#include "tests/support/win32_process.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "cli/exit_codes.h"
#include "cli/options.h"
#include "tests/cli/cli_harness.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

// The tests run from build/tests/cli, the tool is built in build/cli.
#ifdef _WIN32
// Wide: this program runs in the system's code page, which may lack characters of the build
// folder's name.
std::wstring ToolPath() { return testing::OwnFolder() + L"\\..\\..\\cli\\quorvel-probe.exe"; }
#else
std::string ToolPath() {
  char self[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
  return path.substr(0, path.find_last_of('/')) + "/../../cli/quorvel-probe";
}
#endif

#ifndef _WIN32
// One word for sh, whatever the text holds: the build's folder may be named with quotes, $, &,
// ; or any other character the shell would read.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}
#endif

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class CliProcess : public ::testing::Test {
 protected:
  // Runs the tool with args (already quoted where needed) and the given bytes on its input.
  testing::ToolResult RunProcess(const std::string& args, const std::string& input = {}) {
    const std::string in = testing::Join(dir_.path().string(), "in");
    const std::string out = testing::Join(dir_.path().string(), "out");
    const std::string err = testing::Join(dir_.path().string(), "err");
    EXPECT_TRUE(testing::WriteBytes(in, testing::BytesOf(input)));
    const std::string rest = " " + args + " <\"" + in + "\" >\"" + out + "\" 2>\"" + err + "\"";
#ifdef _WIN32
    // The command interpreter started wide: the C runtime's system, _wsystem too, hands it the
    // command in the system's code page. cmd /c drops the outer pair of quotes. The tool's path
    // reaches it in a variable, which cmd expands once and never reads for more: a pair of % in
    // the build folder's name stays as it is, and inside the quotes ^, & and ! are plain.
    SetEnvironmentVariableW(L"QUORVEL_TOOL", ToolPath().c_str());
    testing::ChildProcess shell;
    const std::wstring command = L"cmd.exe /c \"\"%QUORVEL_TOOL%\"" + ui::WideFrom(rest) + L"\"";
    EXPECT_TRUE(shell.Start(command)) << ui::TextInCodePage(command, CP_UTF8);
    const int status = static_cast<int>(shell.WaitForExit(std::chrono::seconds(60)));
#else
    const std::string command = ShellQuoted(ToolPath()) + rest;
    const int status = std::system(command.c_str());
#endif
    testing::ToolResult result;
#ifdef _WIN32
    result.exit_code = status;
#else
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    result.out = ReadAll(out);
    result.err = ReadAll(err);
    return result;
  }

  std::string Write(const std::string& name, const testing::Bytes& bytes) {
    const std::string path = testing::Join(dir_.path().string(), name);
    EXPECT_TRUE(testing::WriteBytes(path, bytes));
    return path;
  }

  testing::TempDir dir_;
};

TEST_F(CliProcess, VersionLineEndsWithALineFeedOnly) {
  const testing::ToolResult result = RunProcess("--version");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "quorvel-probe 1.0.0\n");
}

TEST_F(CliProcess, UsageErrorIsExitTwoWithTheMessageOnStandardError) {
  const testing::ToolResult result = RunProcess("--format xml somefile");
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "quorvel-probe: option '--format' takes tsv or jsonl, not 'xml' (see quorvel-probe --help)\n");
}

TEST_F(CliProcess, GateExitCodes) {
  const std::string wide = Write("wide.exe", testing::Pe32Plus());
  const std::string narrow = Write("narrow.exe", testing::Pe32());
  const testing::ToolResult failed = RunProcess("--require 64 \"" + wide + "\" \"" + narrow + "\"");
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.out, "64\t" + wide + "\n32\t" + narrow + "\n");
  EXPECT_EQ(RunProcess("--require 64 \"" + wide + "\"").exit_code, 0);
  EXPECT_EQ(RunProcess("--require 32 \"" + narrow + "\"").exit_code, 0);
}

// Standard input is read as bytes: a list written on Windows (CR LF) or by find -print0 works
// the same everywhere.
TEST_F(CliProcess, PathsFromStandardInput) {
  const std::string wide = Write("wide.exe", testing::Pe32Plus());
  const std::string narrow = Write("narrow.exe", testing::Pe32());
  const std::string expected = "64\t" + wide + "\n32\t" + narrow + "\n";
  EXPECT_EQ(RunProcess("-", wide + "\r\n" + narrow + "\r\n").out, expected);
  EXPECT_EQ(RunProcess("-0", wide + '\0' + narrow + '\0').out, expected);
  const testing::ToolResult gated = RunProcess("--require 64 -0", wide + '\0' + narrow);
  EXPECT_EQ(gated.exit_code, 1);
  EXPECT_EQ(gated.out, expected);
}

// Through a real redirection, on both platforms: a -print0 list given to "-" fails the gate
// with exit code 3, and a UTF-16 list (as Windows PowerShell 5 writes one) is read.
TEST_F(CliProcess, NulListGivenToLinesAndUtf16List) {
  const std::string wide = Write("wide.exe", testing::Pe32Plus());
  const std::string narrow = Write("narrow.exe", testing::Pe32());
  const testing::ToolResult gated = RunProcess("--require 64 -", wide + '\0' + narrow + '\0');
  EXPECT_EQ(gated.exit_code, 3);
  EXPECT_EQ(gated.out, "");
  EXPECT_NE(gated.err.find("line 1, holds a NUL byte"), std::string::npos) << gated.err;

  std::string utf16 = "\xFF\xFE";
  for (const char c : wide + "\r\n" + narrow + "\r\n") {  // ASCII paths: one unit per byte
    utf16 += c;
    utf16 += '\0';
  }
  const testing::ToolResult listed = RunProcess("-", utf16);
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_EQ(listed.out, "64\t" + wide + "\n32\t" + narrow + "\n");
}

#ifndef _WIN32
// The tool started with its input and output on pipes, used as a coprocess: a path is written,
// its answer line read, while the input stays open.
class Coprocess {
 public:
  explicit Coprocess(const std::vector<std::string>& args) {
    int to_tool[2];
    int from_tool[2];
    if (::pipe(to_tool) != 0 || ::pipe(from_tool) != 0) return;
    const std::string tool = ToolPath();
    std::vector<const char*> argv{tool.c_str()};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to_tool[0], 0);
      ::dup2(from_tool[1], 1);
      for (const int fd : {to_tool[0], to_tool[1], from_tool[0], from_tool[1]}) ::close(fd);
      ::execv(tool.c_str(), const_cast<char* const*>(argv.data()));
      ::_exit(127);
    }
    ::close(to_tool[0]);
    ::close(from_tool[1]);
    to_tool_ = to_tool[1];
    from_tool_ = from_tool[0];
  }
  Coprocess(const Coprocess&) = delete;
  Coprocess& operator=(const Coprocess&) = delete;
  ~Coprocess() {
    if (to_tool_ >= 0) ::close(to_tool_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);  // gone already when all went well; ends a hung tool otherwise
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (from_tool_ >= 0) ::close(from_tool_);
  }
  bool started() const { return pid_ > 0 && to_tool_ >= 0; }

  // Sends the record and returns one answer line, or what came within the time allowed.
  std::string Ask(const std::string& record) { return Ask(record, 1); }

  // Sends the records at once and returns the answer lines, as many as asked for, or what came
  // within the time allowed.
  std::string Ask(const std::string& records, std::size_t lines) {
    if (::write(to_tool_, records.data(), records.size()) != static_cast<ssize_t>(records.size())) {
      return "write failed";
    }
    std::size_t end = 0;
    for (std::size_t found = 0; found < lines; ++found, ++end) {
      while ((end = pending_.find('\n', end)) == std::string::npos) {
        end = pending_.size();
        pollfd ready{from_tool_, POLLIN, 0};
        if (::poll(&ready, 1, 20000) <= 0) return "no answer within 20 s after " + std::to_string(found) + " lines";
        char bytes[4096];
        const ssize_t got = ::read(from_tool_, bytes, sizeof bytes);
        if (got <= 0) return "end of output after " + std::to_string(found) + " lines";
        pending_.append(bytes, static_cast<std::size_t>(got));
      }
    }
    std::string answers = pending_.substr(0, end);
    pending_.erase(0, end);
    return answers;
  }

  // Lets the pipe to the tool hold bytes bytes, so that what one write sends is there in full
  // at the tool's next read. False where the system does not allow it.
  bool WidenInput(int bytes) { return ::fcntl(to_tool_, F_SETPIPE_SZ, bytes) >= bytes; }

 private:
  pid_t pid_ = -1;
  int to_tool_ = -1;
  int from_tool_ = -1;
  std::string pending_;
};

// Used as a coprocess, the tool answers each path as soon as it has it, while its input stays
// open: the writer waits for each answer before it sends the next path.
TEST_F(CliProcess, AnswersACoprocessPathByPath) {
  const std::string wide = Write("wide.exe", testing::Pe32Plus());
  const std::string narrow = Write("narrow.exe", testing::Pe32());
  Coprocess tool({"-"});
  ASSERT_TRUE(tool.started());
  for (const auto& [path, line] : {std::pair{wide, "64\t" + wide + "\n"}, std::pair{narrow, "32\t" + narrow + "\n"},
                                   std::pair{wide, "64\t" + wide + "\n"}}) {
    EXPECT_EQ(tool.Ask(path + "\n"), line);
    if (::testing::Test::HasFailure()) break;
  }
}

// A list of exactly the tool's read of 128 KB, sent at once by a writer that then waits for the
// answers: they all come, though the read that brought the list was not short.
TEST_F(CliProcess, ACoprocessListThatFillsAWholeReadIsAnswered) {
  constexpr std::size_t kBlock = 128 * 1024;
  std::string list;
  std::string answers;
  for (std::size_t i = 0; list.size() < kBlock; ++i) {
    const std::string path = testing::Join(dir_.path().string(), "missing-" + std::to_string(i));
    list += path + '\n';
    answers += "0\t" + path + "\n";
  }
  // Ended by a path of the right length: the list is then exactly 128 KB.
  const std::size_t over = list.size() - kBlock;
  const std::size_t last_start = list.rfind('\n', list.size() - 2) + 1;
  const std::string last_path = list.substr(last_start, list.size() - last_start - 1);
  ASSERT_GT(last_path.size(), over + 8);
  const std::string shorter = last_path.substr(0, last_path.size() - over);
  list.replace(last_start, last_path.size(), shorter);
  answers.replace(answers.rfind("0\t" + last_path + "\n"), 3 + last_path.size() + 1, "0\t" + shorter + "\n");
  ASSERT_EQ(list.size(), kBlock);

  Coprocess tool({"-"});
  ASSERT_TRUE(tool.started());
  if (!tool.WidenInput(1 << 20)) GTEST_SKIP() << "a pipe of 1 MB is not allowed here";
  const std::size_t lines = static_cast<std::size_t>(std::count(list.begin(), list.end(), '\n'));
  const std::string got = tool.Ask(list, lines);
  EXPECT_TRUE(got == answers) << got.substr(0, 200);
}

// A list held open for long answers each path as the file system is when the path comes: a
// folder renamed away and made again under its name between two asks, or removed with its
// files and made again, is the new folder at the second ask.
TEST_F(CliProcess, ACoprocessListSeesAFolderRemadeBetweenTwoAsks) {
  const std::string d = testing::Join(dir_.path().string(), "d");
  const std::string e = testing::Join(dir_.path().string(), "e");
  const std::string in_d = testing::Join(d, "x.exe");
  const std::string in_e = testing::Join(e, "y.exe");
  for (const std::string& folder : {d, e}) ASSERT_TRUE(testing::MakeFolder(folder));
  ASSERT_TRUE(testing::WriteBytes(in_d, testing::Pe32()));
  ASSERT_TRUE(testing::WriteBytes(in_e, testing::Pe32()));
  for (const char* separator : {"\n", "\0"}) {
    SCOPED_TRACE(*separator == '\0' ? "-0" : "-");
    Coprocess tool({"--explain", *separator == '\0' ? "-0" : "-"});
    ASSERT_TRUE(tool.started());
    const std::string end(separator, 1);
    EXPECT_EQ(tool.Ask(in_d + end), "32\t" + in_d + "\tpe32\n");
    ASSERT_EQ(::rename(d.c_str(), (d + "-old").c_str()), 0);
    ASSERT_TRUE(testing::MakeFolder(d));
    ASSERT_TRUE(testing::WriteBytes(in_d, testing::Pe32Plus()));
    EXPECT_EQ(tool.Ask(in_d + end), "64\t" + in_d + "\tpe32+\n");

    EXPECT_EQ(tool.Ask(in_e + end), "32\t" + in_e + "\tpe32\n");
    std::filesystem::remove_all(e);
    ASSERT_TRUE(testing::MakeFolder(e));
    ASSERT_TRUE(testing::WriteBytes(in_e, testing::Pe32Plus()));
    EXPECT_EQ(tool.Ask(in_e + end), "64\t" + in_e + "\tpe32+\n");

    // Back as they were for the other separator.
    std::filesystem::remove_all(d);
    ASSERT_EQ(::rename((d + "-old").c_str(), d.c_str()), 0);
    ASSERT_TRUE(testing::WriteBytes(in_e, testing::Pe32()));
  }
}

// The behaviour chosen for a reader that goes away: by default the tool dies of SIGPIPE like
// any filter; a caller that ignores SIGPIPE gets exit code 3 and a message.
TEST_F(CliProcess, ClosedPipeEndsBySigpipeOrWithExitThreeWhenIgnored) {
  std::string list;
  for (int i = 0; i < 40000; ++i) list += "some/folder/no-such-file-" + std::to_string(i) + ".dll\n";
  const std::string in = testing::Join(dir_.path().string(), "list");
  const std::string status = testing::Join(dir_.path().string(), "status");
  ASSERT_TRUE(testing::WriteBytes(in, testing::BytesOf(list)));
  for (const auto& [prefix, expected] : {std::pair{"", "141"}, std::pair{"trap '' PIPE; ", "3"}}) {
    // The paths go to bash as its arguments, the script names them only as $1, $2 and $3.
    const std::string script = std::string(prefix) +
                               "\"$1\" - <\"$2\" 2>\"$3.err\" | head -c 1 >/dev/null; echo ${PIPESTATUS[0]} >\"$3\"";
    const std::string command = "bash -c " + ShellQuoted(script) + " bash " + ShellQuoted(ToolPath()) + " " +
                                ShellQuoted(in) + " " + ShellQuoted(status);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(ReadAll(status), std::string(expected) + "\n") << prefix;
    if (std::string(expected) == "3") {
      EXPECT_EQ(ReadAll(status + ".err"), "quorvel-probe: cannot write to standard output\n");
    } else {
      EXPECT_EQ(ReadAll(status + ".err"), "");
    }
  }
}

// The number of threads the process runs now.
std::size_t ThreadsOf(pid_t pid) {
  std::error_code error;
  std::size_t threads = 0;
  for (std::filesystem::directory_iterator task("/proc/" + std::to_string(pid) + "/task", error), end;
       !error && task != end; task.increment(error)) {
    ++threads;
  }
  return threads;
}

// Drops the files' pages from the page cache, so that each read waits for the device again.
bool Evict(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool evicted = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    if (!evicted) return false;
  }
  return true;
}

// A walk ended from outside while its reads wait for the device, on their threads where the
// evicted files take long enough to read: by Ctrl-C or another signal, or by its reader going away. It ends at once, as a filter does: killed by the
// signal (by SIGPIPE for the reader), or, where SIGPIPE is ignored, with exit code 3 and a message.
TEST_F(CliProcess, WalkEndsAtOnceOnASignalOrAClosedPipe) {
  const std::string tree = testing::Join(dir_.path().string(), "tree");
  ASSERT_TRUE(testing::MakeFolder(tree));
  std::vector<std::string> files;
  for (int f = 0; f < 30; ++f) {
    const std::string folder = testing::Join(tree, "folder-" + std::to_string(f));
    ASSERT_TRUE(testing::MakeFolder(folder));
    for (int i = 0; i < 100; ++i) {
      files.push_back(testing::Join(folder, "program-" + std::to_string(i) + ".exe"));
      ASSERT_TRUE(testing::WriteBytes(files.back(), i % 2 == 0 ? testing::Pe32() : testing::Pe32Plus()));
    }
  }
  struct Ending {
    const char* name;
    int signal;           // sent to the tool; 0: its reader closes the pipe instead
    bool ignore_sigpipe;  // as the tool's parent left it
    int killed_by;        // 0: it exits
    int exit_code;
  };
  const Ending endings[] = {
      {"Ctrl-C", SIGINT, false, SIGINT, 0},
      {"SIGTERM", SIGTERM, false, SIGTERM, 0},
      {"reader gone", 0, false, SIGPIPE, 0},
      {"reader gone, SIGPIPE ignored", 0, true, 0, cli::kExitIoError},
  };
  const std::string tool = ToolPath();
  const std::string err = testing::Join(dir_.path().string(), "err");
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    ASSERT_TRUE(Evict(files));
    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::dup2(output[1], 1);
      ::close(output[0]);
      ::close(output[1]);
      const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ::dup2(err_fd, 2);
      ::signal(SIGPIPE, ending.ignore_sigpipe ? SIG_IGN : SIG_DFL);
      ::execl(tool.c_str(), tool.c_str(), "-r", tree.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(output[1]);
    // The first answers have come: the walk is under way, and it now waits for the pipe, which
    // this test does not empty.
    char first[4096];
    std::size_t got = 0;
    while (got < sizeof first) {
      pollfd ready{output[0], POLLIN, 0};
      if (::poll(&ready, 1, 20000) <= 0) break;
      const ssize_t n = ::read(output[0], first + got, sizeof first - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(got, sizeof first);
    // Where the disk answers a read of an evicted file in less than 40 µs the walk rightly stays
    // on one thread (CliParallelTree shows that slow reads go to the threads); said, not failed.
    if (ThreadsOf(pid) <= 1) std::fprintf(stderr, "note: %s: the walk read on one thread here\n", ending.name);
    if (ending.signal != 0) {
      ::kill(pid, ending.signal);
    } else {
      ::close(output[0]);
    }
    int status = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (ended == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "the tool still ran 20 s later";
    } else if (ending.killed_by != 0) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == ending.killed_by) << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == ending.exit_code) << status;
      EXPECT_EQ(ReadAll(err), "quorvel-probe: cannot write to standard output\n");
    }
    if (ending.signal != 0) ::close(output[0]);
  }
}

TEST_F(CliProcess, HelpToAFullDiskSaysSo) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  const std::string err = testing::Join(dir_.path().string(), "err");
  const std::string command = ShellQuoted(ToolPath()) + " --help >/dev/full 2>" + ShellQuoted(err);
  const int status = std::system(command.c_str());
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 3);
  EXPECT_EQ(ReadAll(err), "quorvel-probe: cannot write to standard output\n");
}

// The manual page as man shows it on a terminal of 80 columns: no line is wider, and the reason
// table names every word of the help text.
TEST(CliManual, FitsEightyColumnsAndListsEveryReasonWord) {
  const std::string page = QUORVEL_SOURCE_DIR "/cli/quorvel-probe.1";
  testing::TempDir dir;
  const std::string out = testing::Join(dir.path().string(), "page");
  const std::string command = "MANWIDTH=80 MAN_KEEP_FORMATTING= man --no-hyphenation --no-justification -l " +
                              ShellQuoted(page) + " 2>&1 | col -b >" + ShellQuoted(out);
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string rendered = ReadAll(out);
  ASSERT_NE(rendered.find("REASON WORDS"), std::string::npos) << rendered;
  for (const std::string& line : testing::Lines(rendered)) EXPECT_LE(line.size(), 80u) << line;
  const std::string help(cli::HelpText());
  const std::size_t words = help.find("Reason words");
  ASSERT_NE(words, std::string::npos);
  for (std::size_t at = help.find("\n  ", words); at != std::string::npos && help[at + 3] != ' ';
       at = help.find("\n  ", at + 1)) {
    const std::string word = help.substr(at + 3, help.find(' ', at + 3) - at - 3);
    if (word == "0" || word.empty()) break;  // the exit codes follow
    EXPECT_NE(rendered.find(word), std::string::npos) << word;
  }
}
#endif

}  // namespace
}  // namespace quorvel
