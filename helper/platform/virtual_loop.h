// The loop on virtual time: no thread, no real clock. Time moves only through advance(), which
// runs every task that falls due on the way, in deadline order, moving the clock as it goes.
// Used by the simulated desktop, the scenario runner and every test that involves a delay.
#pragma once

#include <cstdint>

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

  // Runs every task due at the current time (including those that they post for now).
  void runDue();
  // Moves the clock forward by `ms` milliseconds, running due tasks in order on the way.
  void advance(double ms);
  bool terminated() const { return terminated_; }
  // Virtual time in microseconds since the loop was made.
  int64_t nowMicros() const { return nowUs_; }
  // Tasks and timers still waiting (cancelled ones included until their turn passes).
  size_t pending() const { return queue_.size(); }

 private:
  // Runs the earliest entry due at or before `limitUs`; false when there is none.
  bool runOne(int64_t limitUs);

  TaskQueue queue_;  // post() may come from another thread in tests
  int64_t nowUs_ = 0;
  bool terminated_ = false;
};

}  // namespace wistrel::platform
