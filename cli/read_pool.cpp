#include "cli/read_pool.h"

#include <algorithm>
#include <bit>
#include <system_error>

#ifdef _WIN32
#include "probe/file_access_win32.h"
#endif

namespace quorvel::cli {

namespace {

// On a busy machine a read from the cache now and then takes as long, when its thread is
// preempted: the pool goes by the last reads, not by one. Half of the last 16 waited for the
// device: the jobs go to the threads. Nearly none of the last 64: they come back.
constexpr std::uint64_t kRecent = 0xFFFF;
constexpr int kSlowToSpread = 8;
constexpr int kSlowToStopSpreading = 4;

}  // namespace

ReadPool::ReadPool(unsigned threads, std::chrono::microseconds device_read)
    : most_threads_(threads), device_read_(device_read) {}

ReadPool::~ReadPool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

void ReadPool::RunHere(ReadJob& job) {
  job.state_ = ReadJob::State::kRunning;
  try {
    job.Run();
  } catch (...) {
    job.failure_ = std::current_exception();
  }
  job.state_ = ReadJob::State::kDone;
}

void ReadPool::Timed(std::chrono::steady_clock::duration took) {
  history_ = history_ << 1 | (took >= device_read_ ? 1u : 0u);
  if (spread_.load(std::memory_order_relaxed)) {
    if (std::popcount(history_) <= kSlowToStopSpreading) spread_.store(false, std::memory_order_relaxed);
  } else if (std::popcount(history_ & kRecent) >= kSlowToSpread) {
    spread_.store(true, std::memory_order_relaxed);
  }
}

void ReadPool::Start(ReadJob& job, bool concurrent) {
  if (most_threads_ == 0 || !concurrent) {
    RunHere(job);
    return;
  }
  if (!spread_.load(std::memory_order_relaxed)) {
    const auto start = std::chrono::steady_clock::now();
    RunHere(job);
    const auto took = std::chrono::steady_clock::now() - start;
    if (threads_.empty()) {
      Timed(took);  // no other thread yet: nothing to lock against
    } else {
      // Under the lock, as the threads time theirs: some may still be finishing jobs.
      const std::lock_guard<std::mutex> lock(mutex_);
      Timed(took);
      return;
    }
    if (!spread_.load(std::memory_order_relaxed)) return;
    try {
      while (threads_.size() < most_threads_) threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // The system refused a thread (a limit on them): the reads go on with those that started,
      // or on the caller's thread; fewer at once, the same answers.
      if (threads_.empty()) spread_.store(false, std::memory_order_relaxed);
    }
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Into the queue before it is marked queued: when the queue cannot grow (bad_alloc), the job
    // stays new, unqueued, and Unqueue and Withdraw leave it alone.
    queue_.push_back(&job);
    job.state_ = ReadJob::State::kQueued;
  }
  work_.notify_one();
}

void ReadPool::Finish(ReadJob& job) {
  if (!job.finished()) {
    std::unique_lock<std::mutex> lock(mutex_);
    awaited_ = &job;
    done_.wait(lock, [&] { return job.finished(); });
    awaited_ = nullptr;
  }
  if (job.failure_) std::rethrow_exception(std::exchange(job.failure_, nullptr));
}

void ReadPool::Unqueue(ReadJob& job) noexcept {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (job.state_ != ReadJob::State::kQueued) return;
  queue_.erase(std::find(queue_.begin(), queue_.end(), &job));
  job.state_ = ReadJob::State::kNew;
}

void ReadPool::Withdraw(ReadJob& job) noexcept {
  Unqueue(job);
  std::unique_lock<std::mutex> lock(mutex_);
  awaited_ = &job;
  done_.wait(lock, [&] { return job.state_ != ReadJob::State::kRunning; });
  awaited_ = nullptr;
}

void ReadPool::Pause() noexcept {
  std::unique_lock<std::mutex> lock(mutex_);
  paused_ = true;
  idle_.wait(lock, [&] { return running_ == 0; });
}

void ReadPool::Resume() noexcept {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    paused_ = false;
  }
  work_.notify_all();
}

void ReadPool::Work() {
#ifdef _WIN32
  // A 32-bit process on 64-bit Windows: the thread that walks the tree has the WOW64
  // redirection off, and the reads relative to its folders must see the same file system.
  const probe::Wow64RedirectionOff redirection_off;
#endif
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return stopping_ || (!paused_ && !queue_.empty()); });
    if (stopping_) return;
    ReadJob* job = queue_.front();
    queue_.pop_front();
    job->state_ = ReadJob::State::kRunning;
    ++running_;
    lock.unlock();
    const auto start = std::chrono::steady_clock::now();
    try {
      job->Run();
    } catch (...) {
      job->failure_ = std::current_exception();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    lock.lock();
    Timed(took);
    job->state_ = ReadJob::State::kDone;
    --running_;
    // Only the caller's thread waits, and only for one job at a time.
    if (awaited_ == job) done_.notify_one();
    if (paused_ && running_ == 0) idle_.notify_one();
  }
}

}  // namespace quorvel::cli
