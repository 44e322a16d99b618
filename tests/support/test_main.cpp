// The test programs' main: GoogleTest's own, after a mark that the program got this far.
// scripts/wine-run starts a test program once more when Wine failed to start it (it ended with
// an error before writing the mark); a failure of the tests themselves is never run again.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// A limit for each case, from QUORVEL_CASE_SECONDS. CTest gives every case a process and a
// time limit of its own; where a program runs all its cases in one go under one limit (the x86
// build under emulation, scripts/wine-x86.sh), a case that hangs would use up the whole run's time
// and leave no word of which case it was. With the limit, such a case is named and the program
// ends at once, with exit code 124, as timeout(1) ends one.
class CaseLimit : public testing::EmptyTestEventListener {
 public:
  explicit CaseLimit(std::chrono::seconds limit) : limit_(limit), thread_([this] { Watch(); }) {}
  CaseLimit(const CaseLimit&) = delete;
  CaseLimit& operator=(const CaseLimit&) = delete;
  ~CaseLimit() override {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  void OnTestStart(const testing::TestInfo& info) override {
    {
      std::lock_guard lock(mutex_);
      name_ = std::string(info.test_suite_name()) + "." + info.name();
      deadline_ = std::chrono::steady_clock::now() + limit_;
      running_ = true;
    }
    changed_.notify_all();
  }
  void OnTestEnd(const testing::TestInfo&) override {
    {
      std::lock_guard lock(mutex_);
      running_ = false;
    }
    changed_.notify_all();
  }

 private:
  void Watch() {
    std::unique_lock lock(mutex_);
    while (!done_) {
      if (!running_) {
        changed_.wait(lock);
      } else if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && running_ &&
                 std::chrono::steady_clock::now() >= deadline_) {
        std::fprintf(stderr, "\ncase limit: %s ran past %lld s; ending the test program\n", name_.c_str(),
                     static_cast<long long>(limit_.count()));
        std::fflush(stderr);
        std::fflush(stdout);
        // The hung case may hold any lock of the runtime's or the loader's: end without running
        // anything more in this process.
#ifdef _WIN32
        TerminateProcess(GetCurrentProcess(), 124);
#endif
        std::_Exit(124);
      }
    }
  }

  const std::chrono::seconds limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string name_;
  std::chrono::steady_clock::time_point deadline_{};
  bool running_ = false;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  if (const char* mark = std::getenv("QUORVEL_TEST_STARTED_MARK"); mark != nullptr && *mark != '\0') {
    if (std::FILE* file = std::fopen(mark, "wb")) std::fclose(file);
  }
  testing::InitGoogleTest(&argc, argv);
  if (const char* seconds = std::getenv("QUORVEL_CASE_SECONDS"); seconds != nullptr && std::atoi(seconds) > 0) {
    // GoogleTest owns the listeners it is given and deletes them when the program ends.
    testing::UnitTest::GetInstance()->listeners().Append(new CaseLimit(std::chrono::seconds(std::atoi(seconds))));
  }
  return RUN_ALL_TESTS();
}
