#include "platform/posix/real_loop.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>

namespace wistrel::platform {

RealLoop::RealLoop() : loopThread_(std::this_thread::get_id()) {
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

RealLoop::~RealLoop() {
  if (wakeFd_ >= 0) close(wakeFd_);
}

void RealLoop::schedule(Clock::time_point deadline, Entry entry) {
  {
    std::lock_guard lock(mutex_);
    queue_.emplace(Key{deadline, seq_++}, std::move(entry));
  }
  if (std::this_thread::get_id() != loopThread_) wake();
}

void RealLoop::wake() {
  uint64_t one = 1;
  ssize_t n = write(wakeFd_, &one, sizeof one);
  (void)n;  // a full counter already means a pending wake-up
}

void RealLoop::post(Task task) {
  schedule(Clock::now(), Entry{std::move(task), WorkItem{}, {}, {}});
}

WorkItem RealLoop::postAfter(double seconds, Task task) {
  WorkItem item;
  auto delay = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(std::isfinite(seconds) && seconds > 0 ? seconds : 0));
  schedule(Clock::now() + delay, Entry{std::move(task), item, {}, {}});
  return item;
}

Timer RealLoop::startTimer(int64_t intervalMs, Task handler) {
  Timer timer;
  auto interval =
      std::chrono::milliseconds(intervalMs > 0 ? std::min(intervalMs, kMaxTimerIntervalMs) : 1);
  schedule(Clock::now(), Entry{std::move(handler), WorkItem{}, timer, interval});
  return timer;
}

double RealLoop::now() { return std::chrono::duration<double>(Clock::now() - start_).count(); }

void RealLoop::terminate() {
  std::lock_guard lock(mutex_);
  terminated_ = true;
}

void RealLoop::watchInput(int fd, std::function<void(std::string_view)> onData,
                          std::function<void()> onEnd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  inputFd_ = fd;
  onData_ = std::move(onData);
  onEnd_ = std::move(onEnd);
}

void RealLoop::readInput() {
  static constexpr size_t kChunk = 256 * 1024;
  if (buffer_.size() != kChunk) buffer_.resize(kChunk);
  std::vector<char>& buffer = buffer_;
  // Read what is there now, then go back to the queue so lines start running early.
  for (int reads = 0; reads < 64; ++reads) {
    ssize_t n = read(inputFd_, buffer.data(), buffer.size());
    if (n > 0) {
      onData_(std::string_view(buffer.data(), static_cast<size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    inputFd_ = -1;  // end of file, or an error that will not go away
    onEnd_();
    return;
  }
}

int RealLoop::run() {
  loopThread_ = std::this_thread::get_id();
  for (;;) {
    // Run every task that is due now, one at a time.
    for (;;) {
      Entry entry;
      Clock::time_point deadline;
      {
        std::lock_guard lock(mutex_);
        if (terminated_) return 0;
        if (queue_.empty() || queue_.begin()->first.first > Clock::now()) break;
        auto node = queue_.extract(queue_.begin());
        deadline = node.key().first;
        entry = std::move(node.mapped());
      }
      if (entry.timer) {
        if (entry.timer->isCancelled()) continue;
        auto next = deadline + entry.interval;
        if (next < Clock::now()) next = Clock::now() + entry.interval;
        Task handler = entry.task;
        schedule(next, Entry{handler, WorkItem{}, entry.timer, entry.interval});
        handler();
      } else if (!entry.item.isCancelled()) {
        entry.task();
      }
    }

    int timeoutMs = -1;
    {
      std::lock_guard lock(mutex_);
      if (terminated_) return 0;
      if (!queue_.empty()) {
        auto wait = queue_.begin()->first.first - Clock::now();
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        timeoutMs = ms < 0 ? 0 : (ms > 1000000 ? 1000000 : static_cast<int>(ms));
      }
    }
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {inputFd_, POLLIN, 0}};
    int count = inputFd_ >= 0 ? 2 : 1;
    int ready = poll(fds, count, timeoutMs);
    if (ready <= 0) continue;
    if (fds[0].revents & POLLIN) {
      uint64_t value;
      ssize_t n = read(wakeFd_, &value, sizeof value);
      (void)n;
    }
    if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) readInput();
  }
}

}  // namespace wistrel::platform
