// The loop on real time: one thread waiting in poll() on standard input, a wake-up descriptor for
// posts and terminate() from other threads, the next deadline of the task queue, and the
// descriptors of whatever else is added as a PollSource (a desktop backend's connections). Input
// is read on this same thread, so a command costs one wake-up and no thread hand-over, and it is
// read again between any two tasks (the fairness rule in task_queue.h).
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/task_queue.h"

namespace wistrel::platform {

// Something besides the loop's own queue and input that the loop waits on, on the loop thread.
// Neither call may run helper code directly: what a source learns in dispatch() it posts.
class PollSource {
 public:
  virtual ~PollSource() = default;
  // Before each wait: appends the descriptors to wait on, and returns the longest wait it allows
  // in milliseconds (0: there is work already, -1: no limit of its own).
  virtual int prepare(std::vector<pollfd>& fds) = 0;
  // After each wait, with the descriptors prepare() added, in that order, their revents set.
  virtual void dispatch(std::span<const pollfd> fds) = 0;
  // The loop read input between two tasks without waiting: a wake-up of its own, so what the
  // source keeps for the current wake-up is stale from here on.
  virtual void inputReadBetweenTasks() {}
};

class RealLoop : public Loop {
 public:
  // `clock`, for tests: the time in microseconds, instead of the steady clock.
  explicit RealLoop(std::function<int64_t()> clock = nullptr);
  ~RealLoop() override;
  RealLoop(const RealLoop&) = delete;
  RealLoop& operator=(const RealLoop&) = delete;

  void post(Task task) override;
  WorkItem postAfter(double seconds, Task task) override;
  Timer startTimer(int64_t intervalMs, Task handler) override;
  double now() override;
  void terminate() override;

  // Reads `fd` whenever it is readable, one read per wake-up, on the loop thread: `onData` gets
  // each block read, `onEnd` is called once at end of file or on a read error. The descriptor's
  // flags are left as they are: they belong to an open file description the host may share.
  void watchInput(int fd, std::function<void(std::string_view)> onData,
                  std::function<void()> onEnd);

  // Adds a source to wait on; it must outlive the loop's run().
  void addSource(PollSource& source);

  // Runs tasks until terminate(); returns the exit status (0).
  int run();

 private:
  using Clock = std::chrono::steady_clock;
  int64_t nowMicros() const;
  void wake();
  void readInput();
  // Whether standard input can be read without waiting (data, end of file or an error).
  bool inputReady();
  // Runs every task due now, one at a time; false once terminated.
  bool runDue();

  TaskQueue queue_;
  std::atomic<bool> terminated_ = false;
  int wakeFd_ = -1;
  std::thread::id loopThread_;
  std::function<int64_t()> clock_;  // none: the steady clock
  int inputFd_ = -1;
  std::function<void(std::string_view)> onData_;
  std::function<void()> onEnd_;
  std::vector<PollSource*> sources_;
  Clock::time_point start_ = Clock::now();
  std::vector<char> buffer_;
};

}  // namespace wistrel::platform
