#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/fd_streams.h"
#include "platform/posix/real_loop.h"
#include "platform/virtual_loop.h"

namespace wistrel::platform {
namespace {

TEST(VirtualLoop, RunsByDeadlineThenPostingOrder) {
  VirtualLoop loop;
  std::string order;
  loop.postAfter(0.08, [&] { order += "C"; });
  loop.postAfter(0.04, [&] { order += "B"; });
  loop.postAfter(0.04, [&] { order += "b"; });  // same deadline: after B
  loop.post([&] { order += "A"; });
  loop.runDue();
  EXPECT_EQ(order, "A");
  loop.advance(39);
  EXPECT_EQ(order, "A");
  loop.advance(1);
  EXPECT_EQ(order, "ABb");
  EXPECT_EQ(loop.nowMicros(), 40000);
  loop.advance(100);
  EXPECT_EQ(order, "ABbC");
}

TEST(VirtualLoop, ClockMovesToEachDeadlineAndTasksPostedOnTheWayRun) {
  VirtualLoop loop;
  std::vector<int64_t> seen;
  loop.postAfter(0.04, [&] {
    seen.push_back(loop.nowMicros());
    loop.postAfter(0.25, [&] { seen.push_back(loop.nowMicros()); });
    loop.post([&] { seen.push_back(-loop.nowMicros()); });
  });
  loop.advance(1000);
  EXPECT_EQ(seen, (std::vector<int64_t>{40000, -40000, 290000}));
  EXPECT_EQ(loop.nowMicros(), 1000000);
}

TEST(VirtualLoop, CancelledWorkItemNeverRuns) {
  VirtualLoop loop;
  int runs = 0;
  WorkItem item = loop.postAfter(0.08, [&] { ++runs; });
  loop.advance(50);
  item.cancel();
  loop.advance(100);
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(item.isCancelled());
}

TEST(VirtualLoop, TimerFiresAtOnceThenEveryIntervalUntilCancelled) {
  VirtualLoop loop;
  std::vector<int64_t> firings;
  Timer timer = loop.startTimer(50, [&] { firings.push_back(loop.nowMicros() / 1000); });
  loop.runDue();
  loop.advance(120);
  EXPECT_EQ(firings, (std::vector<int64_t>{0, 50, 100}));
  timer.cancel();
  loop.advance(500);
  EXPECT_EQ(firings.size(), 3u);
}

TEST(VirtualLoop, TerminateStopsEverythingAfterTheCurrentTask) {
  VirtualLoop loop;
  std::string order;
  loop.post([&] {
    order += "A";
    loop.terminate();
  });
  loop.post([&] { order += "B"; });
  loop.startTimer(10, [&] { order += "T"; });
  loop.advance(100);
  EXPECT_EQ(order, "A");
  EXPECT_TRUE(loop.terminated());
}

// A firing whose handler takes longer than the interval is re-armed one interval after the
// handler ended; a shorter one keeps the timer's cadence.
TEST(VirtualLoop, TimerIsReArmedAfterItsHandler) {
  struct Case {
    int64_t intervalMs;
    double handlerMs;
    std::vector<int64_t> startsMs;  // within the first 700 ms
  };
  const Case cases[] = {
      {120, 0, {0, 120, 240, 360, 480, 600}},
      {120, 60, {0, 120, 240, 360, 480, 600}},
      {120, 200, {0, 320, 640}},
      {50, 250, {0, 300, 600}},
  };
  for (const Case& c : cases) {
    VirtualLoop loop;
    std::vector<int64_t> starts;
    loop.startTimer(c.intervalMs, [&] {
      starts.push_back(loop.nowMicros() / 1000);
      loop.spend(c.handlerMs);
    });
    loop.advance(700);
    EXPECT_EQ(starts, c.startsMs) << c.intervalMs << " ms timer, handler " << c.handlerMs << " ms";
  }
}

// The host's input is read between any two tasks, and what it posts runs before a firing that
// falls due later, however long each firing takes.
TEST(VirtualLoop, InputIsReadBetweenTasksAndAheadOfTheNextFiring) {
  VirtualLoop loop;
  std::string timeline;
  loop.watchInput(
      [&](std::string_view bytes) {
        timeline += "I";
        loop.post([&, line = std::string(bytes)] { timeline += line; });
      },
      [&] { timeline += "E"; });
  int ticks = 0;
  loop.startTimer(10, [&] {
    timeline += "T";
    if (++ticks == 1) loop.arrive("L");  // the host writes while the desktop is slow
    if (ticks == 2) loop.arriveEnd();
    loop.spend(30);
  });
  loop.post([&] {
    timeline += "A";
    loop.arrive("M");
  });
  loop.post([&] { timeline += "B"; });
  loop.advance(100);
  // T at 0 (till 30); A and B, each after a read; the lines at 30; T at 40 (till 70), the end
  // read, T at 80.
  EXPECT_EQ(timeline, "TIAIBLMTET");
  EXPECT_EQ(loop.unread(), 0u);
}

// A task that keeps the loop thread busy: the real loop's clock moves only in its handlers.
struct FakeClock {
  int64_t us = 0;
  std::function<int64_t()> fn() {
    return [this] { return us; };
  }
};

TEST(RealLoop, ATimerLongerThanItsIntervalLetsInputIn) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "x", 1), 1);  // waiting before the first firing
  FakeClock clock;
  RealLoop loop(clock.fn());
  std::string timeline;
  loop.watchInput(
      fds[0],
      [&](std::string_view) {
        timeline += "I";
        loop.post([&] {
          timeline += "L";
          loop.terminate();
        });
      },
      [&] { loop.terminate(); });
  int ticks = 0;
  loop.startTimer(120, [&] {
    timeline += "T";
    clock.us += 200'000;  // a snapshot of a slow application
    if (++ticks == 5) loop.terminate();
  });
  EXPECT_EQ(loop.run(), 0);
  EXPECT_EQ(timeline, "TIL");
  close(fds[0]);
  close(fds[1]);
}

// Sources hear of each such read first: what they kept for the wake-up is stale then.
struct WakeupSource : PollSource {
  std::string* timeline = nullptr;
  int prepare(std::vector<pollfd>&) override { return -1; }
  void dispatch(std::span<const pollfd>) override {}
  void inputReadBetweenTasks() override { *timeline += "W"; }
};

TEST(RealLoop, ReadsInputBetweenAnyTwoTasks) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  RealLoop loop;
  std::string timeline;
  WakeupSource source;
  source.timeline = &timeline;
  loop.addSource(source);
  loop.watchInput(
      fds[0], [&](std::string_view bytes) { timeline += "I" + std::string(bytes); },
      [&] {
        timeline += "E";
        loop.post([&] { loop.terminate(); });
      });
  loop.post([&] {
    timeline += "A";
    ASSERT_EQ(write(fds[1], "x", 1), 1);
  });
  loop.post([&] {
    timeline += "B";
    close(fds[1]);
  });
  loop.post([&] { timeline += "C"; });
  EXPECT_EQ(loop.run(), 0);
  EXPECT_EQ(timeline, "AWIxBWEC");
  close(fds[0]);
}

TEST(RealLoop, RunsPostsFromOtherThreadsInOrderAndEndsOnTerminate) {
  RealLoop loop;
  std::vector<int> seen;
  constexpr int kPosts = 2000;
  std::thread poster([&] {
    for (int i = 0; i < kPosts; ++i) loop.post([&, i] { seen.push_back(i); });
    loop.post([&] { loop.terminate(); });
  });
  EXPECT_EQ(loop.run(), 0);
  poster.join();
  ASSERT_EQ(seen.size(), static_cast<size_t>(kPosts));
  for (int i = 0; i < kPosts; ++i) ASSERT_EQ(seen[i], i);
}

TEST(RealLoop, DelayedTasksAndTimersRunInDeadlineOrder) {
  RealLoop loop;
  std::string order;
  int ticks = 0;
  loop.postAfter(0.003, [&] { order += "B"; });
  loop.postAfter(0.001, [&] { order += "A"; });
  WorkItem cancelled = loop.postAfter(0.002, [&] { order += "X"; });
  cancelled.cancel();
  loop.startTimer(1, [&] {
    if (++ticks == 3) loop.postAfter(0.002, [&] { loop.terminate(); });
  });
  loop.postAfter(10, [&] { order += "never"; });  // still pending when the loop ends
  EXPECT_EQ(loop.run(), 0);
  EXPECT_EQ(order, "AB");
  EXPECT_GE(ticks, 3);
}

TEST(RealLoop, ReadsInputOnTheLoopThreadUntilEndOfFile) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  RealLoop loop;
  std::string received;
  bool ended = false;
  std::thread::id readerThread;
  loop.watchInput(
      fds[0],
      [&](std::string_view bytes) {
        received.append(bytes);
        readerThread = std::this_thread::get_id();
      },
      [&] {
        ended = true;
        loop.post([&] { loop.terminate(); });
      });
  std::thread writer([&] {
    for (const char* part : {"{\"cmd\":", "\"x\"}\n", "tail"}) {
      ASSERT_GT(write(fds[1], part, std::string_view(part).size()), 0);
    }
    close(fds[1]);
  });
  EXPECT_EQ(loop.run(), 0);
  writer.join();
  close(fds[0]);
  EXPECT_EQ(received, "{\"cmd\":\"x\"}\ntail");
  EXPECT_TRUE(ended);
  EXPECT_EQ(readerThread, std::this_thread::get_id());
}

TEST(RealLoop, CancelledTimerAndTaskNeverRunAgain) {
  RealLoop loop;
  int ticks = 0;
  int lateRuns = 0;
  Timer timer;
  timer = loop.startTimer(1, [&] {
    if (++ticks == 2) {
      timer.cancel();
      // Past the timer's next deadline: a firing already due must not start after the cancel.
      loop.postAfter(0.005, [&] { loop.terminate(); });
    }
  });
  WorkItem late = loop.postAfter(0.001, [&] { ++lateRuns; });
  loop.post([&] {
    // Its deadline passes while this task runs; cancelled before its turn, it never runs.
    while (loop.now() < 0.002) {
    }
    late.cancel();
  });
  EXPECT_EQ(loop.run(), 0);
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(lateRuns, 0);
}

TEST(RealLoop, TerminateFromAnotherThreadWakesAWaitingLoop) {
  RealLoop loop;
  loop.postAfter(3600, [] {});  // the loop would otherwise wait an hour
  std::promise<void> waiting;
  loop.post([&] { waiting.set_value(); });
  std::thread stopper([&] {
    waiting.get_future().wait();
    loop.terminate();
  });
  EXPECT_EQ(loop.run(), 0);
  stopper.join();
}

TEST(RealLoop, LeavesTheFlagsOfTheInputDescriptorAlone) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int before = fcntl(fds[0], F_GETFL);
  RealLoop loop;
  std::string received;
  loop.watchInput(
      fds[0], [&](std::string_view bytes) { received.append(bytes); }, [&] { loop.terminate(); });
  std::thread writer([&] {
    ASSERT_EQ(write(fds[1], "abc\n", 4), 4);
    close(fds[1]);
  });
  EXPECT_EQ(loop.run(), 0);
  writer.join();
  EXPECT_EQ(received, "abc\n");
  EXPECT_EQ(fcntl(fds[0], F_GETFL), before);
  close(fds[0]);
}

// A source that is ready once its pipe has a byte, and posts what it read.
struct PipeSource : PollSource {
  int fd = -1;
  Loop* loop = nullptr;
  std::string* seen = nullptr;
  int prepare(std::vector<pollfd>& fds) override {
    fds.push_back(pollfd{fd, POLLIN, 0});
    return -1;
  }
  void dispatch(std::span<const pollfd> fds) override {
    ASSERT_EQ(fds.size(), 1u);
    if (!(fds[0].revents & POLLIN)) return;
    char c;
    ASSERT_EQ(read(fd, &c, 1), 1);
    loop->post([this, c] {
      seen->push_back(c);
      if (c == '.') loop->terminate();
    });
  }
};

TEST(RealLoop, WaitsOnAddedSourcesAndRunsWhatTheyPost) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  RealLoop loop;
  std::string seen;
  PipeSource source;
  source.fd = fds[0];
  source.loop = &loop;
  source.seen = &seen;
  loop.addSource(source);
  std::thread writer([&] { ASSERT_EQ(write(fds[1], "xy.", 3), 3); });
  EXPECT_EQ(loop.run(), 0);
  writer.join();
  EXPECT_EQ(seen, "xy.");
  close(fds[0]);
  close(fds[1]);
}

TEST(FdStreams, WritesWholeLinesToANonBlockingPipeAndStopsWhenTheReaderHasGone) {
  std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);  // as another holder might
  FdStreams streams(fds[1], fds[1]);
  std::string line(1 << 20, 'x');  // far more than the pipe holds
  line.back() = '\n';
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    while (received.size() < line.size()) {
      ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<size_t>(n));
    }
  });
  streams.writeStdout(line);
  reader.join();
  EXPECT_EQ(received, line);
  close(fds[0]);
  streams.writeStdout("after the reader left\n");  // EPIPE: ignored, and nothing more tried
  streams.writeStderr("still nothing\n");
  close(fds[1]);
}

}  // namespace
}  // namespace wistrel::platform
