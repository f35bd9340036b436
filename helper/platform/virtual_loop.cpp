#include "platform/virtual_loop.h"

namespace wistrel::platform {

void VirtualLoop::post(Task task) { queue_.post(nowUs_, std::move(task)); }

WorkItem VirtualLoop::postAfter(double seconds, Task task) {
  WorkItem item;
  queue_.post(nowUs_ + delayMicros(seconds), std::move(task), item);
  return item;
}

Timer VirtualLoop::startTimer(int64_t intervalMs, Task handler) {
  Timer timer;
  queue_.startTimer(nowUs_, timerIntervalMicros(intervalMs), std::move(handler), timer);
  return timer;
}

double VirtualLoop::now() { return static_cast<double>(nowUs_) / 1e6; }

void VirtualLoop::terminate() { terminated_ = true; }

bool VirtualLoop::runOne(int64_t limitUs) {
  if (terminated_) return false;
  auto due = queue_.takeDue(limitUs, nowUs_);
  if (!due) return false;
  if (due->deadlineUs > nowUs_) nowUs_ = due->deadlineUs;
  due->task();
  return true;
}

void VirtualLoop::runDue() {
  while (runOne(nowUs_)) {
  }
}

void VirtualLoop::advance(double ms) {
  int64_t target = nowUs_ + delayMicros(ms / 1000.0);
  while (runOne(target)) {
  }
  if (!terminated_ && target > nowUs_) nowUs_ = target;
  runDue();
}

}  // namespace wistrel::platform
