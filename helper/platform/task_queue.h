// The queue under both loops: tasks ordered by deadline, ties in posting order, on a clock the
// loop owns (microseconds). Cancelled work items and timers are dropped when their turn comes, so
// a cancelled entry never runs.
//
// The fairness rule both loops keep with it, so that the host is never starved however slow the
// desktop is:
// - A timer firing is taken out of the queue while its handler runs and re-armed only after the
//   handler has returned (rearm): one interval after this firing, or, when the handler ran past
//   that, one interval after it ended. A handler longer than its interval never makes the timer
//   due again at once.
// - Between any two tasks the loop reads its input, so what the host wrote is posted behind at
//   most one piece of desktop work, and ahead of every firing not yet due.
//
// Threads: every member may be called from any thread (posts come from other threads); the loop
// runs what takeDue hands it on its own thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/platform.h"

namespace wistrel::platform {

// A delay in seconds as whole microseconds, rounded up; negative and NaN delays are 0, and huge
// ones are held far enough below the 64-bit limit that deadlines never overflow.
int64_t delayMicros(double seconds);
// A timer interval in microseconds: at least 1, at most kMaxTimerIntervalMs.
int64_t timerIntervalMicros(int64_t intervalMs);

class TaskQueue {
 public:
  void post(int64_t deadlineUs, Task task, WorkItem item = WorkItem{});
  // First firing at `firstUs`, then every `intervalUs` (see rearm).
  void startTimer(int64_t firstUs, int64_t intervalUs, Task handler, Timer timer);

  struct Due {
    int64_t deadlineUs = 0;
    Task task;
    std::optional<Timer> timer;  // set for a timer firing: hand it back to rearm()
    int64_t intervalUs = 0;
  };
  // Takes the earliest live entry due at or before `limitUs`. A timer firing leaves the queue
  // until rearm() puts it back.
  std::optional<Due> takeDue(int64_t limitUs);
  // After a timer firing's handler returned at `endUs`: arms its next firing one interval after
  // this one, or one interval after `endUs` when that has passed. Nothing for a cancelled timer
  // or another entry.
  void rearm(Due due, int64_t endUs);
  // Deadline of the earliest entry (cancelled ones included until their turn).
  std::optional<int64_t> nextDeadline() const;
  size_t size() const;

 private:
  struct Entry {
    Task task;
    WorkItem item;               // cancellation of a delayed task
    std::optional<Timer> timer;  // set for timer firings
    int64_t intervalUs = 0;
  };
  using Key = std::pair<int64_t, uint64_t>;  // deadline, posting sequence

  mutable std::mutex mutex_;
  std::map<Key, Entry> entries_;
  uint64_t seq_ = 0;
};

}  // namespace wistrel::platform
