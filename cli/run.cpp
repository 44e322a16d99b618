// Probing what the command line names, in order, and writing the answers.
#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/details.h"
#include "cli/folder.h"
#include "cli/path_input.h"
#include "cli/read_pool.h"
#include "cli/text.h"

namespace quorvel::cli {
namespace {

// Output goes out in large blocks: per-line writes would cost a system call per file, more than
// the probe's own work on a warm cache.
constexpr std::size_t kOutputBlock = 64 * 1024;

constexpr std::size_t kInputBlock = 128 * 1024;
static_assert(kInputBlock > kLongestPath, "a block holds the longest path and some bytes after it");

// One answer in its place in the order: a file to probe, or an answer or a message known without
// reading. The probe runs on a thread of the pool; everything the answer writes is done by the
// caller's thread, when the window retires it in order.
struct Answer final : ReadJob {
  enum class Kind : std::uint8_t {
    kFile,     // probe the file and answer it
    kPath,     // with -r: probe the path, and walk it in this place when it is a folder
    kKnown,    // no read: a folder that could not be walked, a record too long to be a path
    kRefusal,  // no read, no answer: a message about standard input, after the answers before it
  };


  // With --details the file is probed and its details read through one open: the probe's walk of
  // the headers is the details reader's first two reads.
  void Run() override {
    const char* name = path.c_str() + name_at;
    if (!details) {
      outcome = probe::ProbeExecutable(*files, name);
      return;
    }
    const probe::ProbedImage probed = probe::ProbeImage(*files, name);
    outcome = probed.outcome;
    if (outcome.bitness != 0) words = DescribeDetails(probed.outcome, probed.details);
  }

  Kind kind = Kind::kFile;
  std::string path;                 // as the answer shows it; a kRefusal's message
  std::size_t name_at = 0;          // where the name to open starts in path: a walk opens the entry's name
  probe::FileAccess* files = nullptr;
  std::shared_ptr<Folder> folder;   // the walk's folder that files opens in, held until the read is done
  bool details = false;
  probe::ProbeOutcome outcome;      // kKnown: set when it is made
  DetailWords words;                // with --details, for a PE32 or PE32+ image
};

class Runner {
 public:
  Runner(const Options& options, probe::FileAccess& files, const Streams& streams)
      : options_(options),
        files_(files),
        list_files_(ListFiles(files)),
        streams_(streams),
        encoding_(NativePathEncoding()),
        terminator_(options.null_terminated ? '\0' : '\n'),
        // -j 1 starts no thread: every read runs on the caller's, as it always did.
        pool_(options.jobs > 1 ? options.jobs : 0, options.device_read),
        // -j 1 answers each file before it reads the next, as the tool always did.
        window_size_(options.jobs > 1 ? std::size_t{options.jobs} * kWindowPerJob : 1),
        window_(pool_, window_size_, [this](Answer& answer) { Retire(answer); }) {
    buffer_.reserve(kOutputBlock + 4096);
  }

  int Go() {
    for (const Operand& operand : options_.operands) {
      if (operand.kind == Operand::Kind::kPath) {
        Ask(operand.path, files_);
      } else {
        ReadPaths(operand.kind == Operand::Kind::kStdinNul ? '\0' : '\n');
      }
      if (output_failed_) break;
    }
    if (!output_failed_) window_.RetireAll();
    // After a failed write nothing more is read or written: the reads still in flight are dropped.
    window_.Abandon();
    Flush();
    if (output_failed_) {
      (void)streams_.err.Write("quorvel-probe: cannot write to standard output\n");  // nowhere left to tell
      return kExitIoError;
    }
    if (input_failed_) {
      (void)streams_.err.Write("quorvel-probe: cannot read standard input\n");  // reported by the exit code
      return kExitIoError;
    }
    if (input_invalid_) return kExitIoError;  // each bad record has had its message
    return mismatch_ ? kExitRequirementFailed : kExitOk;
  }

 private:
  // Results that wait for an earlier, slower read, or for the walk to list the next folder from
  // a cold disk: enough per read in flight to keep every thread busy meanwhile, and a bound on
  // memory whatever the size of the tree (about 400 bytes each).
  static constexpr std::size_t kWindowPerJob = 64;
  // Folders held open for the reads in the window, beyond those the walk is inside: each is a
  // descriptor, and the process has a limit on them.
  static constexpr std::size_t kFoldersInFlight = 256;

  // Paths from standard input go through a back end that keeps the last folder looked up, where
  // there is one for the system's files; a back end given by a test serves as it is.
  static std::unique_ptr<probe::FileAccess> ListFiles(probe::FileAccess& files) {
#ifdef _WIN32
    (void)files;  // Windows opens each path as it is given
    return nullptr;
#else
    return &files == &probe::SystemFileAccess() ? probe::ListFileAccess() : nullptr;
#endif
  }

  // The system's back ends are safe to use from several threads (a walk's folders always give
  // one); a back end given by a test is used from the caller's thread only.
  bool Concurrent(const probe::FileAccess& files) const {
    return &files == &ToolFileAccess() || &files == list_files_.get();
  }

  // An answer to fill, taken from those the window has retired where it can be.
  static std::unique_ptr<Answer> Blank(ReadWindow<Answer>& window, Answer::Kind kind, std::string_view path) {
    std::unique_ptr<Answer> answer = window.Reuse();
    if (!answer) answer = std::make_unique<Answer>();
    answer->kind = kind;
    answer->path.assign(path);
    answer->name_at = 0;
    answer->files = nullptr;
    answer->folder.reset();
    answer->outcome = {};
    return answer;
  }

  // concurrent: whether files may be used from several threads.
  void Probing(ReadWindow<Answer>& window, std::unique_ptr<Answer> answer, probe::FileAccess& files, bool concurrent) {
    answer->files = &files;
    answer->details = options_.details;
    window.Add(std::move(answer), true, concurrent);
  }

  // A path as given: with -r the probe's own look at the type tells a folder apart at no extra
  // cost, no stat for every file.
  void Ask(std::string_view path, probe::FileAccess& files) {
    Probing(window_, Blank(window_, options_.recursive ? Answer::Kind::kPath : Answer::Kind::kFile, path), files,
            Concurrent(files));
  }

  void Known(ReadWindow<Answer>& window, std::string_view path, probe::OpenFailure failure) {
    std::unique_ptr<Answer> answer = Blank(window, Answer::Kind::kKnown, path);
    answer->outcome.open_failure = failure;
    window.Add(std::move(answer), false, false);
  }

  void Retire(Answer& answer) {
    answer.folder.reset();  // the read is done; a retired answer waits to be reused, its folder not
    if (output_failed_) return;
    switch (answer.kind) {
      case Answer::Kind::kPath:
        if (answer.outcome.reason == probe::ProbeReason::kCannotOpen &&
            answer.outcome.open_failure == probe::OpenFailure::kFolder) {
          WalkNamed(answer.path);
          return;
        }
        [[fallthrough]];
      case Answer::Kind::kFile:
        Report(answer.path, answer.outcome,
               options_.details && answer.outcome.bitness != 0 ? answer.words : NoDetails());
        return;
      case Answer::Kind::kKnown:
        Report(answer.path, answer.outcome, NoDetails());
        return;
      case Answer::Kind::kRefusal:
        Flush();  // the message goes after the answers before it
        (void)streams_.err.Write(answer.path);  // the exit code tells it too
        input_invalid_ = true;
        return;
    }
  }

  // A folder named by a path, walked in the place of its answer: its files are answered, in a
  // window of their own, before the answers that the window of paths holds after it.
  void WalkNamed(std::string& path) {
    std::unique_ptr<Folder> folder;
    const probe::OpenFailure failure = OpenFolder(path, folder);
    ReadWindow<Answer> window(pool_, window_size_, [this](Answer& answer) { Retire(answer); });
    if (failure != probe::OpenFailure::kNone) {
      Known(window, path, failure);
    } else {
      Walk(Counted(std::move(folder)), path, window);
    }
    if (!output_failed_) window.RetireAll();
  }

  // path is the folder's as the reports show it, and is used as scratch space for its entries'
  // paths, given back unchanged. Entries are opened through the folder, never by path; the
  // folder stays open until the last read in it is done.
  void Walk(std::shared_ptr<Folder> folder, std::string& path, ReadWindow<Answer>& window) {
    std::vector<FolderEntry> entries;
    const probe::OpenFailure failure = folder->List(entries);
    if (failure != probe::OpenFailure::kNone) {
      Known(window, path, failure);
      return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    const std::size_t folder_length = path.size();
    AppendSeparator(path);
    const std::size_t prefix_length = path.size();
    ancestors_.push_back(folder.get());
    for (const FolderEntry& entry : entries) {
      if (output_failed_) break;
      path.resize(prefix_length);
      path += entry.name;
      if (!entry.is_folder) {
        std::unique_ptr<Answer> answer = Blank(window, Answer::Kind::kFile, path);
        answer->name_at = prefix_length;
        answer->folder = folder;
        Probing(window, std::move(answer), folder->Files(), true);  // the system's, whatever files_ is
        continue;
      }
      while (folders_open_ >= ancestors_.size() + kFoldersInFlight && window.RetireOldest()) {
      }
      std::unique_ptr<Folder> subfolder;
      probe::OpenFailure opened = folder->OpenSubfolder(entry.name, path, subfolder);
      // A link that the listing could not show as one (under Wine a Unix symbolic link is a
      // plain folder), or a folder mounted inside itself: entering it would never end.
      if (opened == probe::OpenFailure::kNone && IsAncestor(*subfolder)) opened = probe::OpenFailure::kLoop;
      if (opened != probe::OpenFailure::kNone) {
        Known(window, path, opened);
      } else {
        Walk(Counted(std::move(subfolder)), path, window);
      }
    }
    ancestors_.pop_back();
    path.resize(folder_length);
  }

  // A folder of the walk, counted while it is open. The last owner is the walk or an answer, both
  // on this thread.
  std::shared_ptr<Folder> Counted(std::unique_ptr<Folder> folder) {
    ++folders_open_;
    return std::shared_ptr<Folder>(folder.release(), [this](Folder* done) {
      --folders_open_;
      delete done;
    });
  }

  bool IsAncestor(const Folder& folder) const {
    return std::any_of(ancestors_.begin(), ancestors_.end(), [&](const Folder* a) { return a->SameAs(folder); });
  }

  // Paths from standard input, separated by separator, each answered as soon as it is complete.
  // The answers go out in blocks while the input comes in full blocks (a file, a busy pipe), and
  // before every read that may wait, so that a coprocess gets its answer before it sends more.
  void ReadPaths(char separator) {
    PathInput input(streams_.in);
    std::vector<char> block(kInputBlock + 1);  // + 1: the terminator of a record that fills it
    std::size_t filled = 0;  // the unfinished record at the start, then the bytes just read
    bool overlong = false;   // the unfinished record outgrew kLongestPath: only its first bytes are kept
    for (;;) {
      if (input.last_read_short()) AnswerAll();
      if (output_failed_) return;
      const std::size_t got = input.Read(block.data() + filled, kInputBlock - filled);
      if (got == 0) break;
      const std::size_t scanned = filled;
      filled += got;
      std::size_t start = 0;
      for (std::size_t i = scanned; i < filled && !output_failed_; ++i) {
        if (block[i] != separator) continue;
        EndRecord(block.data() + start, i - start, separator, overlong, input.utf16());
        overlong = false;
        start = i + 1;
      }
      if (output_failed_) return;
      if (overlong) {
        filled = kLongestPath;  // still no separator: what came is dropped
        continue;
      }
      std::memmove(block.data(), block.data() + start, filled - start);
      filled -= start;
      if (filled > kLongestPath) {
        overlong = true;
        filled = kLongestPath;
      }
    }
    input_failed_ = input_failed_ || input.failed();
    if (input.malformed()) {
      Refuse("quorvel-probe: standard input is not valid UTF-16 (a surrogate without its pair, or an odd byte at "
             "the end): the paths after that place were not read\n");
      filled = 0;  // the record it cut short is not the path that was sent
    }
    if (filled != 0) EndRecord(block.data(), filled, separator, overlong, input.utf16());
  }

  // Every answer asked for so far, written.
  void AnswerAll() {
    if (!output_failed_) window_.RetireAll();
    Flush();
  }

  // A record of standard input: record[length] is the separator's place. When overlong, the
  // record holds only the first kLongestPath bytes of a longer one.
  void EndRecord(char* record, std::size_t length, char separator, bool overlong, bool utf16) {
    ++record_number_;
    if (overlong || length > kLongestPath) {
      Known(window_, std::string_view(record, kLongestPath), probe::OpenFailure::kNameTooLong);
      return;
    }
    if (separator == '\n' && length != 0 && record[length - 1] == '\r') --length;
    if (length == 0) return;
    // A line holding a NUL is no path: most likely a -0 list given to "-". Answering the bytes
    // before the NUL would leave the rest unanswered, and a gate would pass over them.
    if (separator == '\n' && std::memchr(record, '\0', length) != nullptr) {
      RefuseRecord(separator, "holds a NUL byte, which no path can (-0 reads NUL-separated paths)");
      return;
    }
    if (!utf16) {
      Ask(std::string_view(record, length), ListFilesOrGiven());
      return;
    }
    std::string path(record, length);
    if (!NativePathFromUtf8(path)) {
      RefuseRecord(separator, "names a path that the ANSI code page cannot spell");
      return;
    }
    Ask(path, ListFilesOrGiven());
  }

  probe::FileAccess& ListFilesOrGiven() { return list_files_ ? *list_files_ : files_; }

  void RefuseRecord(char separator, std::string_view why) {
    std::string message = "quorvel-probe: standard input, ";
    message += separator == '\n' ? "line " : "record ";
    message += std::to_string(record_number_);
    message += ", ";
    message += why;
    message += ": not answered\n";
    Refuse(message);
  }

  void Refuse(std::string_view message) { window_.Add(Blank(window_, Answer::Kind::kRefusal, message), false, false); }

  void Report(std::string_view path, const probe::ProbeOutcome& outcome, const DetailWords& details) {
    if (options_.required_bitness != 0 && outcome.bitness != options_.required_bitness) mismatch_ = true;
    if (!Meets(options_.conditions, details)) mismatch_ = true;
    const char* bitness = outcome.bitness == 64 ? "64" : outcome.bitness == 32 ? "32" : "0";
    if (options_.format == OutputFormat::kTsv) {
      buffer_ += bitness;
      buffer_ += '\t';
      if (options_.null_terminated) {
        buffer_ += path;
      } else {
        AppendTsvPath(buffer_, path);
      }
      if (options_.explain) {
        buffer_ += '\t';
        AppendReasonWord(buffer_, outcome);
      }
      if (options_.details) AppendDetailFields(buffer_, details, false);
    } else {
      buffer_ += "{\"path\":";
      AppendJsonString(buffer_, path, encoding_);
      buffer_ += ",\"bitness\":";
      buffer_ += bitness;
      buffer_ += ",\"reason\":\"";
      AppendReasonWord(buffer_, outcome);  // plain ASCII without quotes or backslashes
      buffer_ += '"';
      if (options_.details) AppendDetailFields(buffer_, details, true);
      buffer_ += '}';
    }
    buffer_ += terminator_;
    if (buffer_.size() >= kOutputBlock) Flush();
  }

  void Flush() {
    if (buffer_.empty() || output_failed_) return;
    if (!streams_.out.Write(buffer_)) output_failed_ = true;
    buffer_.clear();
  }

  const Options& options_;
  probe::FileAccess& files_;
  const std::unique_ptr<probe::FileAccess> list_files_;  // null: files_ serves the lists too
  const Streams& streams_;
  const PathEncoding encoding_;
  const char terminator_;
  std::string buffer_;
  std::size_t record_number_ = 0;
  std::vector<const Folder*> ancestors_;  // the folders the walk is inside, outermost first
  std::size_t folders_open_ = 0;
  bool mismatch_ = false;
  bool output_failed_ = false;
  bool input_failed_ = false;
  bool input_invalid_ = false;
  // Last: the window goes first, taking its reads out of the pool, and then the pool's threads
  // are joined, before anything the reads use is destroyed.
  ReadPool pool_;
  const std::size_t window_size_;
  ReadWindow<Answer> window_;
};

int MainUnguarded(int argc, const char* const* argv, probe::FileAccess& files, const Streams& streams) {
  const ParsedArguments parsed = ParseArguments(argc, argv);
  if (!parsed.ok) {
    // The exit code tells the caller even when the message cannot be written.
    (void)streams.err.Write("quorvel-probe: " + parsed.error + " (see quorvel-probe --help)\n");
    return kExitUsage;
  }
  if (parsed.options.help || parsed.options.version) {
    const std::string_view text = parsed.options.help ? HelpText() : VersionText();
    if (streams.out.Write(text)) return kExitOk;
    (void)streams.err.Write("quorvel-probe: cannot write to standard output\n");  // the exit code tells it too
    return kExitIoError;
  }
  return Run(parsed.options, files, streams);
}

}  // namespace

int Run(const Options& options, probe::FileAccess& files, const Streams& streams) {
  return Runner(options, files, streams).Go();
}

int Main(int argc, const char* const* argv, probe::FileAccess& files, const Streams& streams) {
  // Whatever ends the run early must not end it with a code that means something else: an
  // uncaught exception would abort, which is exit code 3 on Windows, "output failed".
  try {
    return MainUnguarded(argc, argv, files, streams);
  } catch (const std::bad_alloc&) {
    (void)streams.err.Write("quorvel-probe: out of memory: the answers are incomplete\n");  // exit code says it too
  } catch (const std::exception& failure) {
    (void)streams.err.Write("quorvel-probe: ");  // the exit code says it too
    (void)streams.err.Write(failure.what());
    (void)streams.err.Write(": the answers are incomplete\n");
  }
  return kExitInternal;
}

}  // namespace quorvel::cli
