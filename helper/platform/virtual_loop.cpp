#include "platform/virtual_loop.h"

#include <algorithm>
#include <cmath>

namespace wistrel::platform {

namespace {
int64_t toMicros(double seconds) {
  if (!(seconds > 0)) return 0;  // negative and NaN delays run as soon as possible
  double us = std::ceil(seconds * 1e6 - 1e-6);
  return us >= 9.0e18 ? INT64_MAX / 2 : static_cast<int64_t>(us);
}
}  // namespace

void VirtualLoop::schedule(int64_t deadlineUs, Entry entry) {
  std::lock_guard lock(mutex_);
  queue_.emplace(Key{deadlineUs, seq_++}, std::move(entry));
}

void VirtualLoop::post(Task task) { schedule(nowUs_, Entry{std::move(task), WorkItem{}, {}, 0}); }

WorkItem VirtualLoop::postAfter(double seconds, Task task) {
  WorkItem item;
  schedule(nowUs_ + toMicros(seconds), Entry{std::move(task), item, {}, 0});
  return item;
}

Timer VirtualLoop::startTimer(int64_t intervalMs, Task handler) {
  Timer timer;
  int64_t intervalUs = intervalMs > 0 ? std::min(intervalMs, kMaxTimerIntervalMs) * 1000 : 1;
  schedule(nowUs_, Entry{std::move(handler), WorkItem{}, timer, intervalUs});
  return timer;
}

double VirtualLoop::now() { return static_cast<double>(nowUs_) / 1e6; }

void VirtualLoop::terminate() { terminated_ = true; }

size_t VirtualLoop::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

bool VirtualLoop::runOne(int64_t limitUs) {
  if (terminated_) return false;
  Entry entry;
  int64_t deadline;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty() || queue_.begin()->first.first > limitUs) return false;
    auto node = queue_.extract(queue_.begin());
    deadline = node.key().first;
    entry = std::move(node.mapped());
  }
  if (deadline > nowUs_) nowUs_ = deadline;
  if (entry.timer) {
    if (entry.timer->isCancelled()) return true;
    Task handler = entry.task;  // the next firing keeps its own copy
    schedule(deadline + entry.intervalUs,
             Entry{handler, WorkItem{}, entry.timer, entry.intervalUs});
    handler();
    return true;
  }
  if (!entry.item.isCancelled()) entry.task();
  return true;
}

void VirtualLoop::runDue() {
  while (runOne(nowUs_)) {
  }
}

void VirtualLoop::advance(double ms) {
  int64_t target = nowUs_ + toMicros(ms / 1000.0);
  while (runOne(target)) {
  }
  if (!terminated_ && target > nowUs_) nowUs_ = target;
  runDue();
}

}  // namespace wistrel::platform
