// The loop on real time: one thread waiting in poll() on standard input, a wake-up descriptor for
// posts from other threads, and the next timer deadline. Input is read on this same thread, so a
// command costs one wake-up and no thread hand-over.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace wistrel::platform {

class RealLoop : public Loop {
 public:
  RealLoop();
  ~RealLoop() override;
  RealLoop(const RealLoop&) = delete;
  RealLoop& operator=(const RealLoop&) = delete;

  void post(Task task) override;
  WorkItem postAfter(double seconds, Task task) override;
  Timer startTimer(int64_t intervalMs, Task handler) override;
  double now() override;
  void terminate() override;

  // Reads `fd` (made non-blocking) whenever it is readable, on the loop thread: `onData` gets
  // each block read, `onEnd` is called once at end of file or on a read error.
  void watchInput(int fd, std::function<void(std::string_view)> onData,
                  std::function<void()> onEnd);

  // Runs tasks until terminate(); returns the exit status (0).
  int run();

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    Task task;
    WorkItem item;
    std::optional<Timer> timer;
    Clock::duration interval{};
  };
  using Key = std::pair<Clock::time_point, uint64_t>;
  void schedule(Clock::time_point deadline, Entry entry);
  void wake();
  void readInput();

  std::mutex mutex_;
  std::map<Key, Entry> queue_;
  uint64_t seq_ = 0;
  bool terminated_ = false;
  int wakeFd_ = -1;
  std::thread::id loopThread_;
  int inputFd_ = -1;
  std::function<void(std::string_view)> onData_;
  std::function<void()> onEnd_;
  Clock::time_point start_ = Clock::now();
  std::vector<char> buffer_;
};

}  // namespace wistrel::platform
