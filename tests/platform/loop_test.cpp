#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace wistrel::platform
