#include "focus/focus_watch.h"

#include "support/sim_fixture.h"

namespace wistrel {
namespace {

class FocusWatchTest : public testing::SimTest {
 protected:
  sim::AppBuilder app = desk.app(42, "com.example.editor", "Editor").frontmost();
  sim::ElementBuilder field = [this] {
    auto f = app.textField("hello").position({10, 20}).size({200, 24}).layout({12, 22}, 8, 18);
    f.focus();
    return f;
  }();
};

// A tick whose reads get slow gives up at its budget and reports nothing, neither the change it
// could not finish reading nor a loss of focus; the next tick at normal speed reports the change.
TEST_F(FocusWatchTest, ASlowTickGivesUpAtItsBudget) {
  constexpr double kIntervalMs = 5000;
  constexpr double kCallMs = 300;
  cmdWatchFocused(state, "1", static_cast<int64_t>(kIntervalMs));
  loop.runDue();
  auto lines = takeLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]["event"], "focused");
  EXPECT_EQ(lines[1]["valueLen"], 5);

  field.value("changed");
  int64_t calls = 0;
  desk.setCallCost([&] {
    ++calls;
    loop.spend(kCallMs);
  });
  const int64_t tickStart = loop.nowMicros() + static_cast<int64_t>(kIntervalMs * 1000);
  loop.advance(kIntervalMs);
  const double tickMs = static_cast<double>(loop.nowMicros() - tickStart) / 1000;
  EXPECT_GT(calls, 0);
  EXPECT_LE(tickMs, kFocusTickBudgetSeconds * 1000 + kCallMs);
  EXPECT_TRUE(takeLines().empty());

  desk.setCallCost(nullptr);
  loop.advance(kIntervalMs + kCallMs);
  lines = takeLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["event"], "focused");
  EXPECT_EQ(lines[0]["valueLen"], 7);
}

}  // namespace
}  // namespace wistrel
