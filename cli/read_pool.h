// Many files read at once, their answers given in the order they were asked for. On a cold cache
// each file waits for the device, which could serve many reads in the time of one: a pool of
// threads keeps several reads in flight, and a window of bounded size hands their results back
// in order, so that memory stays bounded whatever the size of the tree.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace quorvel::cli {

// One read, run by a thread of the pool or by the caller. What it produces is looked at only
// after the pool has said it is done.
class ReadJob {
 public:
  ReadJob() = default;
  ReadJob(const ReadJob&) = delete;
  ReadJob& operator=(const ReadJob&) = delete;
  virtual ~ReadJob() = default;

  virtual void Run() = 0;

  // Whether it has run, or had nothing to run; what it produced may then be read.
  [[nodiscard]] bool finished() const {
    const State state = state_.load(std::memory_order_acquire);
    return state == State::kDone || state == State::kNew;
  }

 private:
  friend class ReadPool;
  enum class State : std::uint8_t { kNew, kQueued, kRunning, kDone };
  std::atomic<State> state_{State::kNew};
  std::exception_ptr failure_;  // what Run threw, thrown again to the caller by Finish
};

// Reads of files in the page cache cost a few microseconds each, less than handing them to
// another thread and back: there the pool runs every job on the caller's thread, as it is
// started. Only while the recent reads wait for the device does it hand jobs to its threads
// (started the first time), and it takes them back once nearly all come from the cache again.
class ReadPool {
 public:
  // threads == 0: every job runs on the caller's thread, always. A read that takes device_read
  // or longer counts as one that waited for the device.
  ReadPool(unsigned threads, std::chrono::microseconds device_read);
  ReadPool(const ReadPool&) = delete;
  ReadPool& operator=(const ReadPool&) = delete;
  // Every job must have been finished or withdrawn; the threads are joined.
  ~ReadPool();

  // concurrent: whether the job may run on another thread (a file back end given by a test may
  // not be safe for that); otherwise it runs at once on the caller's. Throws std::bad_alloc when
  // the queue cannot grow; the job is then neither queued nor run.
  void Start(ReadJob& job, bool concurrent);
  // Waits until the job has run, and throws what it threw.
  void Finish(ReadJob& job);
  // Takes a job that has not begun out of the queue; it will not run.
  void Unqueue(ReadJob& job) noexcept;
  // Takes a job that has not begun out of the queue, or waits until it has run; after it the
  // job may be destroyed.
  void Withdraw(ReadJob& job) noexcept;

  // Holds the threads off the queue and waits until none runs a job, so that no read holds a
  // descriptor; Resume lets them go on. Meanwhile the caller may run jobs on its own thread, but
  // must not Finish one that is queued.
  void Pause() noexcept;
  void Resume() noexcept;

 private:
  void Work();
  void RunHere(ReadJob& job);
  // Whether a read took as long as one that waited for the device, and so whether jobs go to the
  // threads. Called with the mutex held, or on the caller's thread while no thread runs.
  void Timed(std::chrono::steady_clock::duration took);

  const unsigned most_threads_;
  const std::chrono::microseconds device_read_;
  std::atomic<bool> spread_{false};  // jobs go to the threads
  std::uint64_t history_ = 0;        // the last reads, newest in bit 0: 1 waited for the device
  std::mutex mutex_;
  std::condition_variable work_;  // a job was queued, or the pool is stopping
  std::condition_variable done_;  // the job the caller waits for has run
  std::condition_variable idle_;  // paused, and the last job running has run
  std::deque<ReadJob*> queue_;
  const ReadJob* awaited_ = nullptr;
  unsigned running_ = 0;  // jobs the threads run now
  bool paused_ = false;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The jobs in flight, oldest first: at most capacity of them, and at most most_bytes of memory
// (Job::Footprint(): a job holds a path, which may be tens of kilobytes long), so that memory
// stays bounded whatever the paths and the number of reads. Adding one to a full window first
// retires the oldest, that is waits for it and hands it to retire, in the order added; jobs at
// the front that have finished are retired as soon as a job is added, so that answers from the
// cache go out as they come. Jobs that are not retired (the run stopped) are withdrawn when the
// window goes.
template <typename Job>
class ReadWindow {
 public:
  using Retire = std::function<void(Job&)>;

  ReadWindow(ReadPool& pool, std::size_t capacity, std::size_t most_bytes, Retire retire)
      : pool_(pool), capacity_(capacity == 0 ? 1 : capacity), most_bytes_(most_bytes), retire_(std::move(retire)) {}
  ReadWindow(const ReadWindow&) = delete;
  ReadWindow& operator=(const ReadWindow&) = delete;
  ~ReadWindow() { Abandon(); }

  // read: whether the job has anything to read; one that has not is done as it is added. A job
  // larger than the whole window still goes in, alone.
  void Add(std::unique_ptr<Job> job, bool read, bool concurrent) {
    const std::size_t bytes = job->Footprint();
    while (!jobs_.empty() && (jobs_.size() >= capacity_ || bytes_ + bytes > most_bytes_)) (void)RetireOldest();
    jobs_.push_back({std::move(job), bytes});
    bytes_ += bytes;
    if (read) pool_.Start(*jobs_.back().job, concurrent);
    while (!jobs_.empty() && jobs_.front().job->finished()) (void)RetireOldest();
  }

  // A job retired before, to be filled again: its strings keep their buffers, and a file costs
  // no allocation. Null when there is none.
  std::unique_ptr<Job> Reuse() {
    if (spare_.empty()) return nullptr;
    std::unique_ptr<Job> job = std::move(spare_.back().job);
    spare_bytes_ -= spare_.back().bytes;
    spare_.pop_back();
    return job;
  }

  void RetireAll() {
    while (RetireOldest()) {
    }
  }

  // False when there was none.
  bool RetireOldest() {
    if (jobs_.empty()) return false;
    // Out of the window before it is retired: retiring may add to another window, or throw.
    std::unique_ptr<Job> job = std::move(jobs_.front().job);
    bytes_ -= jobs_.front().bytes;
    jobs_.pop_front();
    pool_.Finish(*job);
    retire_(*job);
    // Kept for reuse within the same bounds as the jobs in flight: at most as many, as large.
    const std::size_t bytes = job->Footprint();
    if (spare_.size() < capacity_ && spare_bytes_ + bytes <= most_bytes_) {
      spare_.push_back({std::move(job), bytes});
      spare_bytes_ += bytes;
    }
    return true;
  }

  // Drops every job in flight unretired: what they read is never written, and those that have
  // not begun never run (all are taken out of the queue before the wait for those that run).
  void Abandon() noexcept {
    for (const Slot& slot : jobs_) pool_.Unqueue(*slot.job);
    for (const Slot& slot : jobs_) pool_.Withdraw(*slot.job);
    jobs_.clear();
    bytes_ = 0;
  }

 private:
  struct Slot {
    std::unique_ptr<Job> job;
    std::size_t bytes;  // its footprint when it came in
  };

  ReadPool& pool_;
  const std::size_t capacity_;
  const std::size_t most_bytes_;
  const Retire retire_;
  std::deque<Slot> jobs_;
  std::size_t bytes_ = 0;
  std::vector<Slot> spare_;
  std::size_t spare_bytes_ = 0;
};

}  // namespace quorvel::cli
