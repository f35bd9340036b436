// What a test program on a real desktop needs to drive other programs there while the services
// under test keep being served: a loop on real time for the services' tasks, one turn of a
// connection's share of the loop, and programs that answer each line they read with one JSON
// line.
//
// While a test waits for another program's answer it runs the connection's share of the loop, as
// the helper's loop would: that is where our content is served.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/task_queue.h"

extern char** environ;

namespace wistrel::testing {

using Clock = std::chrono::steady_clock;
using Flavours = std::vector<std::pair<std::string, std::string>>;

// How long a test waits for another program.
constexpr auto kDeadline = std::chrono::seconds(20);

// The program an environment variable names; throws when it names none.
inline std::string program(const char* variable) {
  const char* path = std::getenv(variable);
  if (path == nullptr || *path == '\0') throw std::runtime_error(std::string(variable) + " unset");
  return path;
}

inline platform::PasteboardSnapshot snapshotOf(Flavours flavours) {
  return platform::PasteboardSnapshot{{platform::PasteboardItem{std::move(flavours)}}};
}

// The loop's queue for the services' tasks (timeouts, answers of reads), on real time, run by
// pumpOnce below. The services start no timer.
class RealTimeLoop : public platform::Loop {
 public:
  void post(platform::Task task) override { queue_.post(nowMicros(), std::move(task)); }
  platform::WorkItem postAfter(double seconds, platform::Task task) override {
    platform::WorkItem item;
    queue_.post(nowMicros() + platform::delayMicros(seconds), std::move(task), item);
    return item;
  }
  platform::Timer startTimer(int64_t, platform::Task) override {
    ADD_FAILURE() << "the services start no timer";
    return {};
  }
  double now() override { return static_cast<double>(nowMicros()) / 1e6; }
  void terminate() override {}

  // Runs every task due now, those they post included; true when one ran.
  bool runDue() {
    bool ran = false;
    while (auto due = queue_.takeDue(nowMicros())) {
      due->task();
      ran = true;
    }
    return ran;
  }
  // Milliseconds to the next task, or -1.
  int msToNext() {
    auto next = queue_.nextDeadline();
    if (!next) return -1;
    return static_cast<int>(std::max<int64_t>(0, (*next - nowMicros() + 999) / 1000));
  }

 private:
  int64_t nowMicros() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_).count();
  }
  platform::TaskQueue queue_;
  Clock::time_point start_ = Clock::now();
};

// Runs a connection's part of the loop once: runs the loop's due tasks (`loop` may be null), and
// when none was due, waits on the connection's descriptors (and those already in `fds`) until
// something arrives, the next task is due or `limit`, then dispatches what came and runs the due
// tasks. A task that ran may be what the caller waits for (an answer posted before the wait): the
// caller looks before any wait, which would otherwise last until something unrelated happens or
// `limit`.
template <class Connection>
void pumpOnce(Connection& connection, RealTimeLoop* loop, std::vector<pollfd>& fds,
              Clock::time_point limit) {
  if (loop != nullptr && loop->runDue()) return;
  size_t own = fds.size();
  int timeout = connection.prepare(fds);
  auto left = std::chrono::ceil<std::chrono::milliseconds>(limit - Clock::now()).count();
  left = std::max<int64_t>(left, 0);
  if (timeout < 0 || timeout > left) timeout = static_cast<int>(left);
  if (loop != nullptr) {
    int next = loop->msToNext();
    if (next >= 0 && next < timeout) timeout = next;
  }
  poll(fds.data(), fds.size(), timeout);
  connection.dispatch(std::span<const pollfd>(fds.data() + own, fds.size() - own));
  if (loop != nullptr) loop->runDue();
}

// One turn of the loop's part, given the descriptors to wait on besides and the latest time to
// wait until.
using Pump = std::function<void(std::vector<pollfd>& fds, Clock::time_point limit)>;

// Runs `pump` until `condition` holds; false once `bound` has passed. What is due by then has run
// (`loop` may be null): a task due at the bound is not lost to a late wake-up. The condition is
// looked at again at least every `lookAgain`, for one that hangs on another program, which no
// event of ours announces.
inline bool waitUntil(const std::function<bool()>& condition, const Pump& pump, RealTimeLoop* loop,
                      Clock::duration bound, Clock::duration lookAgain) {
  auto deadline = Clock::now() + bound;
  while (!condition()) {
    if (Clock::now() >= deadline) {
      if (loop != nullptr) loop->runDue();
      return condition();
    }
    std::vector<pollfd> fds;
    pump(fds, std::min(deadline, Clock::now() + lookAgain));
  }
  return true;
}

// A program of the desktop that answers each line it reads with one JSON line. While it waits for
// an answer or for the program to end it runs a pump: the one given to exchange(), or for call()
// and end() the one given at the start; without a pump it only waits, and nothing of ours is
// served or taken meanwhile.
class LineProgram {
 public:
  explicit LineProgram(std::vector<std::string> argv, Pump pump = {}) : pump_(std::move(pump)) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    int status = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
    if (status != 0) throw std::runtime_error("cannot start " + argv[0]);
  }
  ~LineProgram() { end(); }
  LineProgram(const LineProgram&) = delete;
  LineProgram& operator=(const LineProgram&) = delete;

  pid_t pid() const { return pid_; }

  // Its output, for a loop to read the answer to a line sent with send().
  int output() const { return output_; }
  void send(const std::string& line) {
    std::string framed = line + "\n";
    for (size_t done = 0; done < framed.size();) {
      ssize_t n = write(input_, framed.data() + done, framed.size() - done);
      if (n <= 0) throw std::runtime_error("write to program failed");
      done += static_cast<size_t>(n);
    }
  }

  // Sends one line and returns the answer, running the pump given at the start meanwhile.
  nlohmann::json call(const std::string& line) { return exchange(line, pump_); }

  // Sends one line and returns the answer, running `pump` meanwhile.
  nlohmann::json exchange(const std::string& line, const Pump& pump) {
    send(line);
    auto deadline = Clock::now() + kDeadline;
    for (;;) {
      if (auto newline = buffer_.find('\n'); newline != std::string::npos) {
        std::string answer = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return nlohmann::json::parse(answer);
      }
      if (Clock::now() >= deadline) throw std::runtime_error("no answer to: " + line);
      std::vector<pollfd> fds{{output_, POLLIN, 0}};
      wait(fds, pump, deadline);
      if (fds[0].revents & (POLLIN | POLLHUP)) {
        char chunk[65536];
        ssize_t n = read(output_, chunk, sizeof chunk);
        if (n <= 0) throw std::runtime_error("program closed its output; waiting for: " + line);
        buffer_.append(chunk, static_cast<size_t>(n));
      }
    }
  }

  // Closes its input (it ends then) and waits for it, running the pump given at the start
  // meanwhile; a program that does not end is killed.
  void end() {
    if (pid_ <= 0) return;
    close(input_);
    auto deadline = Clock::now() + kDeadline;
    bool ended = false;
    while (!ended && Clock::now() < deadline) {
      std::vector<pollfd> fds{{output_, POLLIN, 0}};
      wait(fds, pump_, deadline);
      char chunk[4096];
      if ((fds[0].revents & (POLLIN | POLLHUP)) && read(output_, chunk, sizeof chunk) <= 0) {
        ended = true;  // end of its output: it is ending
      }
    }
    if (!ended) kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(output_);
    pid_ = -1;
  }

  void killNow() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(input_);
    close(output_);
    pid_ = -1;
  }

 private:
  static void wait(std::vector<pollfd>& fds, const Pump& pump, Clock::time_point deadline) {
    if (pump) {
      pump(fds, deadline);
      return;
    }
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    poll(fds.data(), fds.size(), static_cast<int>(std::max<int64_t>(left, 0)));
  }

  Pump pump_;
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffer_;
};

}  // namespace wistrel::testing
