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

void VirtualLoop::watchInput(std::function<void(std::string_view)> onData,
                             std::function<void()> onEnd) {
  onData_ = std::move(onData);
  onEnd_ = std::move(onEnd);
}

void VirtualLoop::arrive(std::string bytes) {
  if (inputEnded_) return;
  input_.emplace_back(std::move(bytes));
}

void VirtualLoop::arriveEnd() {
  if (inputEnded_) return;
  inputEnded_ = true;
  input_.emplace_back(std::nullopt);
}

void VirtualLoop::readInput() {
  if (input_.empty() || !onData_) return;
  std::optional<std::string> block = std::move(input_.front());
  input_.pop_front();
  if (block) {
    onData_(*block);
  } else if (onEnd_) {
    onEnd_();
  }
}

void VirtualLoop::spend(double ms) { nowUs_ += delayMicros(ms / 1000.0); }

bool VirtualLoop::runOne(int64_t limitUs) {
  if (terminated_) return false;
  readInput();
  auto due = queue_.takeDue(limitUs);
  if (!due) return false;
  if (due->deadlineUs > nowUs_) nowUs_ = due->deadlineUs;
  due->task();
  if (due->timer) queue_.rearm(std::move(*due), nowUs_);
  return true;
}

void VirtualLoop::runDue() {
  while (runOne(nowUs_)) {
  }
  // Input that arrived with nothing due is read all the same, as a waiting loop wakes for it.
  while (!terminated_ && !input_.empty() && onData_) {
    readInput();
    while (runOne(nowUs_)) {
    }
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
