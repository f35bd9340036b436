#include "platform/task_queue.h"

#include <algorithm>
#include <cmath>

namespace wistrel::platform {

int64_t delayMicros(double seconds) {
  if (!(seconds > 0)) return 0;
  double us = std::ceil(seconds * 1e6 - 1e-6);
  return us >= 9.0e18 ? INT64_MAX / 2 : static_cast<int64_t>(us);
}

int64_t timerIntervalMicros(int64_t intervalMs) {
  return intervalMs > 0 ? std::min(intervalMs, kMaxTimerIntervalMs) * 1000 : 1;
}

void TaskQueue::post(int64_t deadlineUs, Task task, WorkItem item) {
  std::lock_guard lock(mutex_);
  entries_.emplace(Key{deadlineUs, seq_++}, Entry{std::move(task), std::move(item), {}, 0});
}

void TaskQueue::startTimer(int64_t firstUs, int64_t intervalUs, Task handler, Timer timer) {
  std::lock_guard lock(mutex_);
  entries_.emplace(Key{firstUs, seq_++},
                   Entry{std::move(handler), WorkItem{}, std::move(timer), intervalUs});
}

std::optional<TaskQueue::Due> TaskQueue::takeDue(int64_t limitUs) {
  std::lock_guard lock(mutex_);
  while (!entries_.empty() && entries_.begin()->first.first <= limitUs) {
    auto node = entries_.extract(entries_.begin());
    int64_t deadline = node.key().first;
    Entry& entry = node.mapped();
    if (entry.timer) {
      if (entry.timer->isCancelled()) continue;
      return Due{deadline, std::move(entry.task), std::move(entry.timer), entry.intervalUs};
    }
    if (entry.item.isCancelled()) continue;
    return Due{deadline, std::move(entry.task), std::nullopt, 0};
  }
  return std::nullopt;
}

void TaskQueue::rearm(Due due, int64_t endUs) {
  if (!due.timer || due.timer->isCancelled()) return;
  int64_t next = due.deadlineUs + due.intervalUs;
  if (next <= endUs) next = endUs + due.intervalUs;
  std::lock_guard lock(mutex_);
  entries_.emplace(Key{next, seq_++},
                   Entry{std::move(due.task), WorkItem{}, std::move(due.timer), due.intervalUs});
}

std::optional<int64_t> TaskQueue::nextDeadline() const {
  std::lock_guard lock(mutex_);
  if (entries_.empty()) return std::nullopt;
  return entries_.begin()->first.first;
}

size_t TaskQueue::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace wistrel::platform
