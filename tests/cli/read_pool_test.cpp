// The pool and its window on their own: answers come back in the order asked whatever order the
// reads end in, never more of them in flight than the window holds, a failure comes back in its
// place, a window that goes takes its queued reads with it unrun, and a job the queue had no
// memory for is left out of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "cli/read_pool.h"
#include "tests/cli/allocation_watch.h"

namespace quorvel {
namespace {

// Every read counts as one from the device: the jobs go to the threads once the pool has timed a
// few on the caller's.
constexpr std::chrono::microseconds kEveryReadSlow{0};
// A window bounded by the number of jobs alone.
constexpr std::size_t kAnyBytes = SIZE_MAX;

struct Job final : cli::ReadJob {
  void Run() override {
    ran = true;
    if (runs != nullptr) ++*runs;
    if (wait_for.valid()) wait_for.wait();
    std::this_thread::sleep_for(std::chrono::microseconds(sleep_us));
    if (fails) throw std::runtime_error("read failed");
    done = true;
  }
  std::size_t Footprint() const { return bytes; }
  int number = 0;
  std::size_t bytes = 1;
  int sleep_us = 0;
  bool fails = false;
  std::shared_future<void> wait_for;
  std::atomic<int>* runs = nullptr;
  std::atomic<bool> ran{false};
  std::atomic<bool> done{false};
};

std::unique_ptr<Job> MakeJob(int number, int sleep_us = 0) {
  auto job = std::make_unique<Job>();
  job->number = number;
  job->sleep_us = sleep_us;
  return job;
}

TEST(ReadPool, AnswersInTheOrderAskedAndNoMoreInFlightThanTheWindow) {
  for (const unsigned threads : {0u, 1u, 4u, 16u}) {
    SCOPED_TRACE(threads);
    cli::ReadPool pool(threads, kEveryReadSlow);
    std::vector<int> retired;
    int added = 0;
    std::size_t most_in_flight = 0;
    constexpr std::size_t kCapacity = 8;
    cli::ReadWindow<Job> window(pool, kCapacity, kAnyBytes, [&](Job& job) {
      EXPECT_TRUE(job.ran);
      retired.push_back(job.number);
    });
    for (int i = 0; i < 300; ++i) {
      // Reads that end out of order: some long, most short.
      window.Add(MakeJob(i, (i * 7919) % 13 == 0 ? 2000 : (i * 31) % 50), true, true);
      ++added;
      most_in_flight = std::max(most_in_flight, static_cast<std::size_t>(added) - retired.size());
    }
    window.RetireAll();
    ASSERT_EQ(retired.size(), 300u);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(retired[static_cast<std::size_t>(i)], i);
    EXPECT_LE(most_in_flight, kCapacity);
  }
}

TEST(ReadPool, AFailedReadComesBackInItsPlace) {
  cli::ReadPool pool(4, kEveryReadSlow);
  std::vector<int> retired;
  cli::ReadWindow<Job> window(pool, 16, kAnyBytes, [&](Job& job) { retired.push_back(job.number); });
  bool thrown = false;
  try {
    for (int i = 0; i < 100; ++i) {
      std::unique_ptr<Job> job = MakeJob(i, 50);
      job->fails = i == 37;
      window.Add(std::move(job), true, true);
    }
    window.RetireAll();
  } catch (const std::runtime_error&) {
    thrown = true;
  }
  EXPECT_TRUE(thrown);
  ASSERT_EQ(retired.size(), 37u);
  for (int i = 0; i < 37; ++i) EXPECT_EQ(retired[static_cast<std::size_t>(i)], i);
}

// Jobs that hold much memory (long paths) fill the window by bytes before they fill it by
// number: what is in flight never holds more than the bound, but for a single job larger than it.
TEST(ReadPool, NoMoreBytesInFlightThanTheWindowHolds) {
  cli::ReadPool pool(8, kEveryReadSlow);
  constexpr std::size_t kBound = 1000;
  std::vector<int> retired;
  std::size_t in_flight = 0;
  std::size_t most = 0;
  cli::ReadWindow<Job> window(pool, 64, kBound, [&](Job& job) {
    retired.push_back(job.number);
    in_flight -= job.bytes;
  });
  for (int i = 0; i < 200; ++i) {
    // Reads of some milliseconds, so that the window fills while they run: the system may round
    // a shorter sleep down to nothing (Sleep(0) under Windows), and a thread that ends its read
    // before the next is added leaves the window empty.
    std::unique_ptr<Job> job = MakeJob(i, 3000);
    job->bytes = i == 150 ? 5000 : static_cast<std::size_t>(1 + (i * 37) % 300);  // one alone past the bound
    const std::size_t bytes = job->bytes;
    window.Add(std::move(job), true, true);
    in_flight += bytes;
    if (bytes <= kBound) most = std::max(most, in_flight);
    if (i == 150) {
      // Everything before it was retired to make room; it may itself be retired already, if its
      // read ended before Add returned.
      EXPECT_GE(retired.size(), 150u) << "everything before it retired";
      EXPECT_TRUE(in_flight == bytes || in_flight == 0) << "alone in the window: " << in_flight;
    }
  }
  window.RetireAll();
  ASSERT_EQ(retired.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(retired[static_cast<std::size_t>(i)], i);
  EXPECT_LE(most, kBound);
  EXPECT_GT(most, kBound / 2) << "the window fills up to its bound";
}

// A paused pool lets the job that runs end, then runs nothing on its threads until it resumes:
// then no read of the pool holds a descriptor.
TEST(ReadPool, APausedPoolRunsNothingOnItsThreads) {
  cli::ReadPool pool(4, kEveryReadSlow);
  cli::ReadWindow<Job> window(pool, 64, kAnyBytes, [&](Job&) {});
  for (int i = 0; i < 16; ++i) window.Add(MakeJob(i), true, true);  // timed here until the threads take them
  window.RetireAll();
  std::vector<Job*> jobs;
  for (int i = 0; i < 4; ++i) {
    std::unique_ptr<Job> job = MakeJob(100 + i, 30000);
    jobs.push_back(job.get());
    window.Add(std::move(job), true, true);
  }
  while (std::none_of(jobs.begin(), jobs.end(), [](const Job* job) { return job->ran.load(); })) {
    std::this_thread::yield();
  }
  pool.Pause();
  for (const Job* job : jobs) EXPECT_EQ(job->ran.load(), job->done.load()) << "each that began has ended";
  std::vector<Job*> later;
  for (int i = 0; i < 8; ++i) {
    std::unique_ptr<Job> job = MakeJob(200 + i);
    later.push_back(job.get());
    pool.Start(*job, true);
    window.Add(std::move(job), false, true);  // kept in the window's order without a second start
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (const Job* job : later) EXPECT_FALSE(job->ran.load());
  pool.Resume();
  window.RetireAll();
  for (const Job* job : later) EXPECT_TRUE(job->done.load());
}

// A window that goes (the output failed) drops the queued reads unrun and waits for the one
// that runs, so that nothing is read after the run has stopped.
TEST(ReadPool, AbandonedReadsInTheQueueNeverRun) {
  cli::ReadPool pool(1, kEveryReadSlow);
  std::atomic<int> runs{0};
  int retired = 0;
  std::promise<void> release;
  std::thread releaser;
  {
    cli::ReadWindow<Job> window(pool, 64, kAnyBytes, [&](Job&) { ++retired; });
    for (int i = 0; i < 16; ++i) {  // timed on this thread, until the pool sends jobs to its thread
      std::unique_ptr<Job> job = MakeJob(i);
      job->runs = &runs;
      window.Add(std::move(job), true, true);
    }
    window.RetireAll();
    std::unique_ptr<Job> blocking = MakeJob(100);
    blocking->wait_for = release.get_future().share();
    blocking->runs = &runs;
    const Job* const running = blocking.get();
    window.Add(std::move(blocking), true, true);
    for (int i = 0; i < 5; ++i) {
      std::unique_ptr<Job> job = MakeJob(101 + i);
      job->runs = &runs;
      window.Add(std::move(job), true, true);
    }
    while (!running->ran) std::this_thread::yield();
    releaser = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      release.set_value();
    });
    window.Abandon();
    EXPECT_EQ(runs.load(), 17);  // the blocking one has ended: Abandon waited for it
  }
  releaser.join();
  EXPECT_EQ(retired, 16);
  EXPECT_EQ(runs.load(), 17);
}

// Out of memory as the queue grows: Start throws, and the job is left as it was, in no queue and
// not run. Taking it back (what a window that goes does) leaves the queue alone, and the job can
// be started again once memory is back.
TEST(ReadPool, AJobTheQueueHadNoMemoryForIsLeftOutOfIt) {
  cli::ReadPool pool(1, kEveryReadSlow);
  for (int i = 0; i < 16; ++i) {  // timed on this thread, until the pool sends jobs to its thread
    const std::unique_ptr<Job> job = MakeJob(i);
    pool.Start(*job, true);
    pool.Finish(*job);
  }
  // The one thread waits in a job: the jobs started after it stay in the queue.
  std::promise<void> release;
  const std::unique_ptr<Job> blocking = MakeJob(100);
  blocking->wait_for = release.get_future().share();
  std::vector<std::unique_ptr<Job>> queued;
  bool released = false;
  const auto let_go = [&] {
    if (!released) release.set_value();
    released = true;
  };
  struct AtEnd {
    std::function<void()> run;
    ~AtEnd() { run(); }
  } const withdraw_all{[&] {
    let_go();
    for (const std::unique_ptr<Job>& job : queued) pool.Withdraw(*job);
    pool.Withdraw(*blocking);
  }};
  pool.Start(*blocking, true);
  while (!blocking->ran) std::this_thread::yield();

  // The queue takes a block of memory every so many jobs: started one by one with every
  // allocation failing, one of them needs a block and fails.
  std::unique_ptr<Job> refused;
  for (int i = 0; i < 1000 && refused == nullptr; ++i) {
    std::unique_ptr<Job> job = MakeJob(200 + i);
    bool thrown = false;
    {
      const testing::FailingAllocations failing;
      try {
        pool.Start(*job, true);
      } catch (const std::bad_alloc&) {
        thrown = true;
      }
    }
    if (thrown) {
      refused = std::move(job);
    } else {
      queued.push_back(std::move(job));
    }
  }
  ASSERT_NE(refused, nullptr) << "no start needed memory in a thousand";
  ASSERT_TRUE(refused->finished()) << "the job the queue had no memory for counts as queued";
  pool.Unqueue(*refused);
  pool.Withdraw(*refused);

  let_go();
  pool.Finish(*blocking);
  for (const std::unique_ptr<Job>& job : queued) {
    pool.Finish(*job);
    EXPECT_TRUE(job->ran) << job->number;
  }
  EXPECT_FALSE(refused->ran);
  pool.Start(*refused, true);
  pool.Finish(*refused);
  EXPECT_TRUE(refused->ran);
}

}  // namespace
}  // namespace quorvel
