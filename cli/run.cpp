// Probing what the command line names, in order, and writing the answers.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <iterator>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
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

// A back end whose every open takes longer, the file held open meanwhile: how a test has the
// tool meet a slow device (Options::slow_open).
class SlowOpens final : public probe::FileAccess {
 public:
  SlowOpens(probe::FileAccess& files, std::chrono::microseconds delay) : files_(files), delay_(delay) {}

  probe::OpenResult Open(const char* path) override {
    const probe::OpenResult result = files_.Open(path);
    std::this_thread::sleep_for(delay_);
    return result;
  }
  std::size_t Read(probe::FileHandle file, void* buffer, std::size_t count) override {
    return files_.Read(file, buffer, count);
  }
  bool Seek(probe::FileHandle file, std::int32_t offset) override { return files_.Seek(file, offset); }
  void Close(probe::FileHandle file) override { files_.Close(file); }
  void CopyIntoRecord(void* record, const void* bytes, std::size_t count) override {
    files_.CopyIntoRecord(record, bytes, count);
  }

 private:
  probe::FileAccess& files_;
  const std::chrono::microseconds delay_;
};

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


  void Run() override {
    if (slow_open.count() == 0) {
      Probe(*files);
      return;
    }
    SlowOpens slow(*files, slow_open);
    Probe(slow);
  }

  // With --details the file is probed and its details read through one open: the probe's walk of
  // the headers is the details reader's first two reads.
  void Probe(probe::FileAccess& through) {
    const char* name = path.c_str() + name_at;
    if (!details) {
      outcome = probe::ProbeExecutable(through, name);
      return;
    }
    const probe::ProbedImage probed = probe::ProbeImage(through, name);
    outcome = probed.outcome;
    if (outcome.bitness != 0) words = DescribeDetails(probed.outcome, probed.details);
  }

  // What it holds, for the window's bound on memory.
  std::size_t Footprint() const { return sizeof(Answer) + path.capacity(); }

  Kind kind = Kind::kFile;
  std::string path;                 // as the answer shows it; a kRefusal's message
  std::size_t name_at = 0;          // where the name to open starts in path: a walk opens the entry's name
  probe::FileAccess* files = nullptr;
  std::shared_ptr<Folder> folder;   // the walk's folder that files opens in, held until the read is done
  bool details = false;
  std::chrono::microseconds slow_open{0};  // Options::slow_open
  probe::ProbeOutcome outcome;      // kKnown: set when it is made
  DetailWords words;                // with --details, for a PE32 or PE32+ image
};

// The tool's own shortage of descriptors is never a file's answer. The process has a limit on
// them (ulimit -n), so what the run holds open at once is planned from what is left when it
// starts (DescriptorsLeft):
//  - each read in flight holds up to kPerRead: the file, its lookup, the folder a list's paths
//    are looked up in; the pool's threads and the caller's own each run one at most;
//  - the walk holds folders: the one it lists (and a copy while it lists it), the first one it
//    was given, some of those it is inside, and those that the reads waiting in the window open
//    in. It closes the others and finds them again by name (folder.h), so that a tree of any
//    depth needs no more than kFewestFolders;
//  - kSpare is left for the rest: the held folder of a list, the C library's own.
// Fewer reads in flight come first: threads are left out until the walk has kWalkFolders. An
// open refused all the same (another part of the process, or the system as a whole, short of
// them) is tried again once the pool's reads are held off, after a wait; only when that fails
// too does the run stop, with exit code 4 (ToolShortage).
struct DescriptorPlan {
  unsigned threads = 0;     // the pool's
  std::size_t folders = 0;  // the most the walk holds open at once
};

constexpr std::size_t kPerRead = 3;
constexpr std::size_t kSpare = 4;
constexpr std::size_t kWalkFolders = 8;
constexpr std::size_t kFewestFolders = 3;

DescriptorPlan PlanDescriptors(unsigned jobs, std::size_t left) {
  const auto after = [](std::size_t have, std::size_t take) { return have > take ? have - take : 0; };
  std::size_t reads = jobs > 1 ? std::size_t{jobs} + 1 : 1;  // + 1: the caller runs reads too
  while (reads > 1 && after(left, kSpare + reads * kPerRead) < kWalkFolders) --reads;
  DescriptorPlan plan;
  plan.threads = jobs > 1 ? static_cast<unsigned>(reads - 1) : 0;
  plan.folders = std::max(after(left, kSpare + reads * kPerRead), kFewestFolders);
  return plan;
}

// The run cannot go on: even one read at a time, with nothing else of its own open, found no
// descriptor left. Main reports it as the tool's failure, exit code 4.
class ToolShortage final : public std::runtime_error {
 public:
  ToolShortage()
#ifdef _WIN32
      : std::runtime_error("out of handles, even reading one file at a time") {
  }
#else
      : std::runtime_error("out of file descriptors, even reading one file at a time (ulimit -n)") {
  }
#endif
};

// How often an open refused for want of descriptors is tried again, and the first wait between
// two tries (doubled each time): together about half a second, for the system to free some.
constexpr int kShortageTries = 8;
constexpr std::chrono::milliseconds kShortageWait{4};

// Answers waiting in a window hold their paths: at most this much memory of them, whatever the
// paths' length and -j (each window; a folder walked from a list has one of its own).
constexpr std::size_t kWindowBytes = std::size_t{4} << 20;

// The entries that wait in the folders the walk is inside, while it is in a subfolder: at most
// this much memory of them, whatever the depth. The outer folders keep theirs first; a folder
// that could keep only some lists itself again for the rest when the walk comes back to it.
constexpr std::size_t kWaitingEntryBytes = std::size_t{2} << 20;

class Runner {
 public:
  Runner(const Options& options, probe::FileAccess& files, const Streams& streams)
      : Runner(options, files, streams, PlanDescriptors(options.jobs, DescriptorsLeft())) {}

  Runner(const Options& options, probe::FileAccess& files, const Streams& streams, const DescriptorPlan& plan)
      : options_(options),
        files_(files),
        list_files_(ListFiles(files)),
        streams_(streams),
        encoding_(NativePathEncoding()),
        terminator_(options.null_terminated ? '\0' : '\n'),
        folder_limit_(plan.folders),
        // -j 1 starts no thread: every read runs on the caller's, as it always did.
        pool_(plan.threads, options.device_read),
        // -j 1 answers each file before it reads the next, as the tool always did.
        window_size_(options.jobs > 1 ? std::size_t{options.jobs} * kWindowPerJob : 1),
        window_(pool_, window_size_, kWindowBytes, [this](Answer& answer) { Retire(answer); }) {
    buffer_.reserve(kOutputBlock + 4096);
  }

  int Go() {
    try {
      for (const Operand& operand : options_.operands) {
        if (operand.kind == Operand::Kind::kPath) {
          Ask(operand.path, files_);
        } else {
          ReadPaths(operand.kind == Operand::Kind::kStdinNul ? '\0' : '\n');
        }
        if (output_failed_) break;
      }
      if (!output_failed_) window_.RetireAll();
    } catch (...) {
      // The run cannot go on (no memory, no descriptor): the answers given so far go out first.
      window_.Abandon();
      Flush();
      throw;
    }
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
    answer->slow_open = options_.slow_open;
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
    if (!output_failed_ && answer.kind != Answer::Kind::kKnown && answer.kind != Answer::Kind::kRefusal) {
      ReadAgainIfShort(answer);
    }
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

  // The pool's threads held off the queue, and none running a read, for a scope.
  class PausedPool {
   public:
    explicit PausedPool(ReadPool& pool) : pool_(pool) { pool_.Pause(); }
    PausedPool(const PausedPool&) = delete;
    PausedPool& operator=(const PausedPool&) = delete;
    ~PausedPool() { pool_.Resume(); }

   private:
    ReadPool& pool_;
  };

  // Before each new try of an open refused for want of descriptors: a wait from the second try
  // on, and the end of the run after the last.
  static void Patience(int tries) {
    if (tries == kShortageTries) throw ToolShortage();
    if (tries > 0) std::this_thread::sleep_for(kShortageWait * (1 << (tries - 1)));
  }

  // A file whose open was refused for want of descriptors is read again, on this thread, while
  // the pool's reads, each holding descriptors of its own, are held off, and the folders the
  // walk is inside but not reading are closed (found again by name later): what it answers then
  // is the file's answer. The answers after it in the window hold their folders still: they
  // must be given in order, after this one.
  void ReadAgainIfShort(Answer& answer) {
    for (int tries = 0; answer.outcome.reason == probe::ProbeReason::kCannotOpen &&
                        answer.outcome.open_failure == probe::OpenFailure::kNoHandles;
         ++tries) {
      Patience(tries);
      while (CloseOutermost()) {
      }
      const PausedPool paused(pool_);
      answer.Run();
    }
  }

  // One of the walk's opens (a folder, its listing), tried again as a read is when descriptors
  // are short, after closing all that the walk may: the answers in the window are given, which
  // closes the folders they hold, and so are the folders the walk is inside but not reading.
  template <typename Open>
  probe::OpenFailure Patiently(ReadWindow<Answer>& window, Open open) {
    probe::OpenFailure failure = open();
    for (int tries = 0; failure == probe::OpenFailure::kNoHandles; ++tries) {
      Patience(tries);
      if (!output_failed_) window.RetireAll();
      while (CloseOutermost()) {
      }
      const PausedPool paused(pool_);
      failure = open();
    }
    return failure;
  }

  // A folder named by a path, walked in the place of its answer: its files are answered, in a
  // window of their own, before the answers that the window of paths holds after it.
  void WalkNamed(std::string& path) {
    ReadWindow<Answer> window(pool_, window_size_, kWindowBytes, [this](Answer& answer) { Retire(answer); });
    std::unique_ptr<Folder> folder;
    const probe::OpenFailure failure = Patiently(window, [&] { return OpenFolder(path, folder); });
    if (failure != probe::OpenFailure::kNone) {
      Known(window, path, failure);
    } else {
      Walk(Counted(std::move(folder)), path, window);
    }
    if (!output_failed_) window.RetireAll();
  }

  // One folder the walk is inside. Its entries' answers hold it open until their reads are done;
  // the frame itself may close it to spare a descriptor while the walk is in a subfolder.
  struct Frame {
    std::shared_ptr<Folder> folder;    // null while closed, or when lost
    FolderId id;                       // to know it again
    std::vector<FolderEntry> entries;  // by name in byte order
    std::size_t next = 0;              // the entry to answer next; the one before is the subfolder walked now
    std::size_t path_length = 0;       // the folder's own path's length
    std::size_t prefix_length = 0;     // the path's length up to its entries' names
    std::size_t kept_bytes = 0;        // of its waiting entries, while the walk is below it (Keep)
    bool complete = true;              // false: the entries after the last one held were let go
    probe::OpenFailure lost = probe::OpenFailure::kNone;  // not found again: what its remaining entries answer
  };

  // What an entry holds in memory.
  static std::size_t Footprint(const FolderEntry& entry) { return sizeof(FolderEntry) + entry.name.capacity(); }

  // The walk keeps a stack of its own, not the machine's, so that a tree may be tens of thousands
  // of folders deep; and what it holds open does not grow with the depth (see DescriptorPlan).
  // path is the folder's as the reports show it, and is used as scratch space for its entries'
  // paths, given back unchanged. Entries are opened through their folder, never by path; a folder
  // stays open until the last read in it is done.
  void Walk(std::shared_ptr<Folder> folder, std::string& path, ReadWindow<Answer>& window) {
    const std::size_t folder_length = path.size();
    Enter(std::move(folder), path, window);
    while (!frames_.empty() && !output_failed_) {
      Frame& top = frames_.back();
      if (top.next == top.entries.size()) {
        if (top.complete) {
          Leave(path, window);
        } else {
          ListRest(path, window);
        }
        continue;
      }
      const FolderEntry& entry = top.entries[top.next++];
      path.resize(top.prefix_length);
      path += entry.name;
      if (top.lost != probe::OpenFailure::kNone) {
        Known(window, path, top.lost);
        continue;
      }
      if (!entry.is_folder) {
        std::unique_ptr<Answer> answer = Blank(window, Answer::Kind::kFile, path);
        answer->name_at = top.prefix_length;
        answer->folder = top.folder;
        Probing(window, std::move(answer), top.folder->Files(), true);  // the system's, whatever files_ is
        continue;
      }
      std::unique_ptr<Folder> subfolder;
      probe::OpenFailure opened = Patiently(window, [&] {
        MakeRoom(window);
        return frames_.back().folder->OpenSubfolder(entry.name, path, subfolder);
      });
      // A link that the listing could not show as one (under Wine a Unix symbolic link is a
      // plain folder), or a folder mounted inside itself: entering it would never end.
      if (opened == probe::OpenFailure::kNone && ids_.count(subfolder->id()) != 0) opened = probe::OpenFailure::kLoop;
      if (opened != probe::OpenFailure::kNone) {
        Known(window, path, opened);
      } else {
        Enter(Counted(std::move(subfolder)), path, window);
      }
    }
    frames_.clear();  // when the output failed
    ids_.clear();
    waiting_bytes_ = 0;
    frames_open_ = 0;
    first_open_ = 1;
    path.resize(folder_length);
  }

  // Lists the folder at path and makes it the innermost the walk is in. One that cannot be
  // listed answers 0 in its place, on a line of its own.
  void Enter(std::shared_ptr<Folder> folder, std::string& path, ReadWindow<Answer>& window) {
    Frame frame;
    const probe::OpenFailure failure = Patiently(window, [&] {
      frame.entries.clear();
      return folder->List(frame.entries);
    });
    if (failure != probe::OpenFailure::kNone) {
      Known(window, path, failure);
      return;
    }
    SortByName(frame.entries);
    frame.path_length = path.size();
    AppendSeparator(path);
    frame.prefix_length = path.size();
    frame.id = folder->id();
    frame.folder = std::move(folder);
    ids_.insert(frame.id);
    if (!frames_.empty()) Keep(frames_.back());
    frames_.push_back(std::move(frame));
    ++frames_open_;
  }

  // In byte order, the walk's documented order.
  static void SortByName(std::vector<FolderEntry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  }

  // The walk goes below frame, into the subfolder just answered: of the entries still to answer
  // there, it keeps those that fit in what the outer folders left of kWaitingEntryBytes, and
  // lets the others go, to be listed again (ListRest). Those answered are let go too, but for
  // the subfolder's own name, by which the walk finds it again.
  void Keep(Frame& frame) {
    const std::size_t room = kWaitingEntryBytes > waiting_bytes_ ? kWaitingEntryBytes - waiting_bytes_ : 0;
    std::size_t end = frame.next;
    std::size_t bytes = 0;
    for (; end < frame.entries.size() && bytes + Footprint(frame.entries[end]) <= room; ++end) {
      bytes += Footprint(frame.entries[end]);
    }
    if (frame.next > 1 || end < frame.entries.size()) {
      // A vector of its own, so that the memory of those let go is given back.
      std::vector<FolderEntry> kept;
      kept.reserve(end - frame.next + 1);
      std::move(frame.entries.begin() + static_cast<std::ptrdiff_t>(frame.next - 1),
                frame.entries.begin() + static_cast<std::ptrdiff_t>(end), std::back_inserter(kept));
      frame.complete = frame.complete && end == frame.entries.size();
      frame.entries = std::move(kept);
      frame.next = 1;
    }
    frame.kept_bytes = bytes;
    waiting_bytes_ += bytes;
  }

  // The innermost folder's entries that Keep let go: listed again, those after the last one
  // held, which were all answered. A folder that was not found again, or cannot be listed now,
  // answers why on a line of its own: which of its entries remain is not known.
  void ListRest(std::string& path, ReadWindow<Answer>& window) {
    Frame& top = frames_.back();
    top.complete = true;
    const std::string after = std::move(top.entries.back().name);
    std::vector<FolderEntry> rest;
    probe::OpenFailure failure = top.lost;
    if (failure == probe::OpenFailure::kNone) {
      failure = Patiently(window, [&] {
        MakeRoom(window);
        rest.clear();
        return top.folder->List(rest);
      });
    }
    if (failure != probe::OpenFailure::kNone) {
      path.resize(top.path_length);
      Known(window, path, failure);
      top.entries.clear();
      top.next = 0;
      return;
    }
    std::erase_if(rest, [&](const FolderEntry& entry) { return !(after < entry.name); });
    SortByName(rest);
    top.entries = std::move(rest);
    top.next = 0;
  }

  // The innermost folder is done: the walk goes on in the one that holds it, found again when
  // it was closed.
  void Leave(const std::string& path, ReadWindow<Answer>& window) {
    const Frame done = std::move(frames_.back());
    frames_.pop_back();
    ids_.erase(done.id);
    if (done.folder) --frames_open_;
    if (frames_.empty()) return;
    Frame& parent = frames_.back();
    waiting_bytes_ -= parent.kept_bytes;  // the innermost again: its entries are its listing's
    parent.kept_bytes = 0;
    if (!parent.folder && parent.lost == probe::OpenFailure::kNone) FindAgain(done.folder, path, window);
  }

  // Finds the innermost folder again after it was closed: by ".." from the subfolder the walk
  // just left, else down from the nearest folder still open (the first one always is) by the
  // names the walk took. Either way it must be the folder that was listed, and never a link; one
  // that cannot be found again is lost, and so are the folders between: their remaining entries
  // answer why, unread.
  void FindAgain(const std::shared_ptr<Folder>& child, const std::string& path, ReadWindow<Answer>& window) {
    const std::size_t target = frames_.size() - 1;
    std::unique_ptr<Folder> found;
    probe::OpenFailure failure = probe::OpenFailure::kNotFound;
    if (child) {
      failure = Patiently(window, [&] {
        MakeRoom(window);
        return child->OpenParent(found);
      });
    }
    if (failure == probe::OpenFailure::kNone && found->id() == frames_[target].id) {
      Hold(target, Counted(std::move(found)));
      return;
    }
    found.reset();
    std::size_t level = target;
    while (!frames_[level - 1].folder) --level;  // frames_[0] is never closed
    std::shared_ptr<Folder> at = frames_[level - 1].folder;
    for (; level <= target; ++level) {
      const Frame& above = frames_[level - 1];
      const std::string& name = above.entries[above.next - 1].name;
      const std::string sub_path(path, 0, frames_[level].prefix_length - 1);  // without the separator
      std::unique_ptr<Folder> sub;
      failure = Patiently(window, [&] {
        MakeRoom(window);
        return at->OpenSubfolder(name, sub_path, sub);
      });
      if (failure == probe::OpenFailure::kNone && sub->id() != frames_[level].id) failure = probe::OpenFailure::kNotFound;
      if (failure != probe::OpenFailure::kNone) {
        for (; level <= target; ++level) frames_[level].lost = failure;
        return;
      }
      at = Counted(std::move(sub));
    }
    Hold(target, std::move(at));
  }

  void Hold(std::size_t at, std::shared_ptr<Folder> folder) {
    frames_[at].folder = std::move(folder);
    ++frames_open_;
    if (at != 0 && at < first_open_) first_open_ = at;
  }

  // Closes the outermost folder the walk is inside but not reading: it is the one needed last.
  // Never the first, opened by the path given (perhaps through a link), nor the innermost. False
  // when there is none to close.
  bool CloseOutermost() {
    for (; first_open_ + 1 < frames_.size(); ++first_open_) {
      Frame& frame = frames_[first_open_];
      if (frame.folder) {
        frame.folder.reset();
        --frames_open_;
        ++first_open_;
        return true;
      }
    }
    return false;
  }

  // Room for the walk to open a folder and list it, within its share of descriptors: the folders
  // it is inside are closed first, then the oldest answers given, whose folders close with them.
  // Besides, no more than kFoldersInFlight are held for answers alone.
  void MakeRoom(ReadWindow<Answer>& window) {
    constexpr std::size_t kOpening = 2;  // the folder, and a copy of its descriptor while it is listed
    for (;;) {
      const bool over_plan = folders_open_ + kOpening > folder_limit_;
      if (!over_plan && folders_open_ < frames_open_ + kFoldersInFlight) return;
      if (over_plan && CloseOutermost()) continue;
      if (!window.RetireOldest()) return;
    }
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

  // Paths from standard input, separated by separator, each answered as soon as it is complete.
  // The answers go out in blocks while more input is there (a file, a busy pipe), and all of them
  // before every read that may wait, so that a coprocess gets its answers before it sends more:
  // whatever the size of the last read, which may have filled the block to the byte.
  void ReadPaths(char separator) {
    PathInput input(streams_.in);
    std::vector<char> block(kInputBlock + 1);  // + 1: the terminator of a record that fills it
    std::size_t filled = 0;  // the unfinished record at the start, then the bytes just read
    bool overlong = false;   // the unfinished record outgrew kLongestPath: only its first bytes are kept
    for (;;) {
      if (input.may_wait()) AnswerAll();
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
    // A line holding a NUL is no path: most likely a -0 list given to "-". Answering the bytes
    // before the NUL would leave the rest unanswered, and a gate would pass over them. Looked at
    // before the length: such a list is one long line, and one too-long answer for all of it
    // would pass as well.
    const std::size_t kept = overlong ? kLongestPath : std::min(length, kLongestPath);
    if (separator == '\n' && std::memchr(record, '\0', kept) != nullptr) {
      RefuseRecord(separator, "holds a NUL byte, which no path can (-0 reads NUL-separated paths)");
      return;
    }
    if (overlong || length > kLongestPath) {
      Known(window_, std::string_view(record, kLongestPath), probe::OpenFailure::kNameTooLong);
      return;
    }
    if (separator == '\n' && length != 0 && record[length - 1] == '\r') --length;
    if (length == 0) return;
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
  const std::size_t folder_limit_;  // the most folders the walk may hold open at once (DescriptorPlan)
  std::size_t folders_open_ = 0;    // the walk's folders open now, held by the walk or by answers
  // After folders_open_, which their folders' deleters count down.
  std::vector<Frame> frames_;       // the folders the walk is inside, outermost first
  std::set<FolderId> ids_;          // theirs, for the loop check
  std::size_t waiting_bytes_ = 0;   // what all but the innermost keep of their entries (Keep)
  std::size_t frames_open_ = 0;     // how many of them hold their folder open
  std::size_t first_open_ = 1;      // the frames before it are closed, but the first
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
