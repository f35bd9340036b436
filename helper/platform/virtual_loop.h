// The loop on virtual time: no thread, no real clock. Time moves only through advance(), which
// runs every task that falls due on the way, in deadline order, moving the clock as it goes, and
// through spend(), the time a task itself takes (a slow desktop call).
// Used by the simulated desktop, the scenario runner and every test that involves a delay.
//
// Input is read as the real loop reads standard input: what arrived waits, one block per read,
// and is read before the first task of a run and between any two tasks (task_queue.h states the
// rule both loops keep).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/task_queue.h"

namespace wistrel::platform {

class VirtualLoop : public Loop {
 public:
  void post(Task task) override;
  WorkItem postAfter(double seconds, Task task) override;
  Timer startTimer(int64_t intervalMs, Task handler) override;
  double now() override;
  void terminate() override;

  // Where input goes once read: `onData` gets each block, `onEnd` is called once at its end.
  void watchInput(std::function<void(std::string_view)> onData, std::function<void()> onEnd);
  // Input the host wrote: one block, read at the loop's next read. Nothing after arriveEnd().
  void arrive(std::string bytes);
  void arriveEnd();
  // Blocks and the end not read yet.
  size_t unread() const { return input_.size(); }

  // Runs every task due at the current time (including those that they post for now).
  void runDue();
  // Moves the clock forward by `ms` milliseconds, running due tasks in order on the way.
  void advance(double ms);
  // For the task that is running: moves the clock forward by `ms` milliseconds and runs nothing,
  // as a call that keeps the loop thread busy that long.
  void spend(double ms);
  bool terminated() const { return terminated_; }
  // Virtual time in microseconds since the loop was made.
  int64_t nowMicros() const { return nowUs_; }
  // Tasks and timers still waiting (cancelled ones included until their turn passes).
  size_t pending() const { return queue_.size(); }

 private:
  // Reads one block of input, if any waits and input is watched.
  void readInput();
  // Reads input, then runs the earliest entry due at or before `limitUs`; false when there is
  // none.
  bool runOne(int64_t limitUs);

  TaskQueue queue_;  // post() may come from another thread in tests
  int64_t nowUs_ = 0;
  bool terminated_ = false;
  std::function<void(std::string_view)> onData_;
  std::function<void()> onEnd_;
  std::deque<std::optional<std::string>> input_;  // none: the end
  bool inputEnded_ = false;
};

}  // namespace wistrel::platform
