#include "platform/posix/real_loop.h"

#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace wistrel::platform {

RealLoop::RealLoop(std::function<int64_t()> clock)
    : loopThread_(std::this_thread::get_id()), clock_(std::move(clock)) {
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

RealLoop::~RealLoop() {
  if (wakeFd_ >= 0) close(wakeFd_);
}

int64_t RealLoop::nowMicros() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_).count();
}

void RealLoop::wake() {
  uint64_t one = 1;
  ssize_t n = write(wakeFd_, &one, sizeof one);
  (void)n;  // a full counter already means a pending wake-up
}

void RealLoop::post(Task task) {
  queue_.post(nowMicros(), std::move(task));
  if (std::this_thread::get_id() != loopThread_) wake();
}

WorkItem RealLoop::postAfter(double seconds, Task task) {
  WorkItem item;
  queue_.post(nowMicros() + delayMicros(seconds), std::move(task), item);
  if (std::this_thread::get_id() != loopThread_) wake();
  return item;
}

Timer RealLoop::startTimer(int64_t intervalMs, Task handler) {
  Timer timer;
  queue_.startTimer(nowMicros(), timerIntervalMicros(intervalMs), std::move(handler), timer);
  if (std::this_thread::get_id() != loopThread_) wake();
  return timer;
}

double RealLoop::now() { return static_cast<double>(nowMicros()) / 1e6; }

void RealLoop::terminate() {
  terminated_ = true;
  if (std::this_thread::get_id() != loopThread_) wake();
}

void RealLoop::watchInput(int fd, std::function<void(std::string_view)> onData,
                          std::function<void()> onEnd) {
  inputFd_ = fd;
  onData_ = std::move(onData);
  onEnd_ = std::move(onEnd);
}

void RealLoop::addSource(PollSource& source) { sources_.push_back(&source); }

void RealLoop::readInput() {
  static constexpr size_t kChunk = 256 * 1024;
  if (buffer_.size() != kChunk) buffer_.resize(kChunk);
  // Only one read: poll() said there is something, so a blocking descriptor does not block, and
  // the queue gets its turn between reads.
  ssize_t n;
  do {
    n = read(inputFd_, buffer_.data(), buffer_.size());
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    onData_(std::string_view(buffer_.data(), static_cast<size_t>(n)));
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // the host set O_NONBLOCK
  inputFd_ = -1;  // end of file, or an error that will not go away
  onEnd_();
}

bool RealLoop::inputReady() {
  if (inputFd_ < 0) return false;
  pollfd fd{inputFd_, POLLIN, 0};
  int ready;
  do {
    ready = poll(&fd, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL));
}

bool RealLoop::runDue() {
  // The wait has just read what input there was; after each task the loop looks again, so the
  // host's lines are posted between any two tasks (task_queue.h).
  bool ranTask = false;
  for (;;) {
    if (terminated_) return false;
    if (ranTask && inputReady()) {
      for (PollSource* source : sources_) source->inputReadBetweenTasks();
      readInput();
    }
    if (terminated_) return false;
    auto due = queue_.takeDue(nowMicros());
    if (!due) return true;
    due->task();
    if (due->timer) queue_.rearm(std::move(*due), nowMicros());
    ranTask = true;
  }
}

int RealLoop::run() {
  loopThread_ = std::this_thread::get_id();
  std::vector<pollfd> fds;
  std::vector<size_t> sourceEnds;
  for (;;) {
    if (!runDue()) return 0;

    // The wait ends at the next task's deadline to the microsecond: a timer that woke on the
    // next whole millisecond would run up to 1 ms late.
    constexpr int64_t kLongestWaitMicros = 1'000'000'000;
    int64_t waitMicros = -1;  // no deadline
    if (auto next = queue_.nextDeadline()) {
      waitMicros = std::clamp<int64_t>(*next - nowMicros(), 0, kLongestWaitMicros);
    }
    fds.assign({pollfd{wakeFd_, POLLIN, 0}});
    bool watchingInput = inputFd_ >= 0;
    if (watchingInput) fds.push_back(pollfd{inputFd_, POLLIN, 0});
    size_t firstSourceFd = fds.size();
    sourceEnds.clear();
    for (PollSource* source : sources_) {
      int allowed = source->prepare(fds);
      const int64_t allowedMicros = int64_t{allowed} * 1000;
      if (allowed >= 0 && (waitMicros < 0 || allowedMicros < waitMicros)) {
        waitMicros = allowedMicros;
      }
      sourceEnds.push_back(fds.size());
    }
    if (terminated_) return 0;
    const timespec timeout{static_cast<time_t>(waitMicros / 1'000'000),
                           static_cast<long>(waitMicros % 1'000'000 * 1000)};
    int ready = ppoll(fds.data(), fds.size(), waitMicros < 0 ? nullptr : &timeout, nullptr);
    if (ready < 0) {
      for (auto& fd : fds) fd.revents = 0;  // EINTR: nothing to report, sources still see it
    }
    if (fds[0].revents & POLLIN) {
      uint64_t value;
      ssize_t n = read(wakeFd_, &value, sizeof value);
      (void)n;
    }
    if (watchingInput && (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) readInput();
    size_t begin = firstSourceFd;
    for (size_t i = 0; i < sources_.size(); ++i) {
      sources_[i]->dispatch(std::span<const pollfd>(fds.data() + begin, sourceEnds[i] - begin));
      begin = sourceEnds[i];
    }
  }
}

}  // namespace wistrel::platform
