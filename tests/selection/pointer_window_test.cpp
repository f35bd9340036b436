#include "selection/pointer_window.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/sim_fixture.h"

namespace wistrel {
namespace {

using platform::Point;
using platform::Rect;

constexpr int32_t kPid = 4242;
const Rect kFrame{{100, 100}, {800, 600}};

class MouseGesture : public testing::SimTest {
 protected:
  // The press mouse-down records when it lands on a window of app 4242.
  void pressOnWindow() {
    press.window = PointerWindow{window.handle(), kFrame};
    press.dragCount = desk.dragCount();
  }

  Press press;

  sim::AppBuilder app = desk.app(kPid, "com.example.editor", "Editor");
  sim::ElementBuilder window = app.window(kFrame, "Notes");
};

TEST_F(MouseGesture, TestsInOrder) {
  struct Case {
    const char* name;
    std::function<void()> after;  // what happens between mouse-down and the check
    int32_t pid;
    bool requireFocusedWindow;
    const char* gesture;
  };
  const Case cases[] = {
      {"nothing changed", [] {}, kPid, false, "select"},
      {"nothing changed, window focused", [this] { app.focusedWindow(window); }, kPid, true,
       "select"},
      {"drag and drop of a window that also moved",
       [this] {
         desk.drag();
         window.position({150, 100});
       },
       kPid, true, "drop"},
      {"no window recorded", [this] { press.window.reset(); }, 999, true, "select"},
      {"no window recorded but a drag",
       [this] {
         press.window.reset();
         desk.drag();
       },
       kPid, false, "drop"},
      {"moved by a quarter point",
       [this] {
         window.position({100.25, 100});
       },
       kPid, false, "window"},
      {"resized",
       [this] {
         window.size({800, 601});
       },
       kPid, false, "window"},
      {"closed", [this] { desk.remove(window.id()); }, kPid, false, "window"},
      {"size no longer readable",
       [this] { window.fails("AXSize", platform::kAXErrorCannotComplete); }, kPid, false, "window"},
      {"window of another process", [] {}, 999, true, "window"},
      {"another process, focus not asked", [] {}, 999, false, "select"},
      {"application reports no focused window", [] {}, kPid, true, "select"},
      {"focused window unreadable",
       [this] { app.fails("AXFocusedWindow", platform::kAXErrorCannotComplete); }, kPid, true,
       "select"},
      {"another window is focused",
       [this] {
         app.focusedWindow(app.window({{0, 0}, {10, 10}}));
       },
       kPid, true, "window"},
      {"another window focused, focus not asked",
       [this] {
         app.focusedWindow(app.window({{0, 0}, {10, 10}}));
       },
       kPid, false, "select"},
  };
  for (const Case& c : cases) {
    app.reset();
    window = app.window(kFrame, "Notes");
    pressOnWindow();
    c.after();
    EXPECT_EQ(mouseGesture(platform, press, c.pid, c.requireFocusedWindow), c.gesture) << c.name;
  }
}

TEST_F(MouseGesture, WithoutTheFocusTestTheApplicationIsNotAsked) {
  pressOnWindow();
  desk.resetCallCounts();
  EXPECT_EQ(mouseGesture(platform, press, 999, false), "select");
  EXPECT_EQ(desk.callCount("copyAttributeValue:AXFocusedWindow"), 0);
  EXPECT_EQ(desk.callCount("getPid"), 0);
}

TEST_F(MouseGesture, PointerWindowIsTheElementOrItsWindow) {
  auto field = app.textField("hello").window(window);
  auto orphan = app.textField("alone");
  auto noRole = app.element().window(window);
  auto sizeless = app.element("AXWindow").position({1, 2});

  auto own = pointerWindow(desk, window.handle());
  ASSERT_TRUE(own);
  EXPECT_TRUE(desk.equal(own->window, window.handle()));
  EXPECT_EQ(own->frame, kFrame);
  for (const auto& e : {field, noRole}) {
    auto found = pointerWindow(desk, e.handle());
    ASSERT_TRUE(found) << e.id();
    EXPECT_TRUE(desk.equal(found->window, window.handle())) << e.id();
    EXPECT_EQ(found->frame, kFrame) << e.id();
  }
  EXPECT_FALSE(pointerWindow(desk, orphan.handle()));
  EXPECT_FALSE(pointerWindow(desk, sizeless.handle()));
}

TEST_F(MouseGesture, DragRectIsAtLeastOnePointEachWay) {
  struct Case {
    Point down, to;
    Rect rect;
  };
  const Case cases[] = {
      {{100, 200}, {100, 260}, {{100, 200}, {1, 60}}},
      {{100, 200}, {100.4, 170}, {{100, 170}, {1, 30}}},
      {{100, 200}, {40, 250}, {{40, 200}, {60, 50}}},
      {{5, 5}, {5, 5}, {{5, 5}, {1, 1}}},
      {{-10.5, -3}, {-12, -3.25}, {{-12, -3.25}, {1.5, 1}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dragRect(c.down, c.to), c.rect) << c.to.x << "," << c.to.y;
  }
}

TEST_F(MouseGesture, WindowTitle) {
  EXPECT_EQ(windowTitle(desk, kPid), "");  // no focused window
  app.focusedWindow(window);
  EXPECT_EQ(windowTitle(desk, kPid), "Notes");
  window.unlist("AXTitle");
  EXPECT_EQ(windowTitle(desk, kPid), "");
  window.attr("AXTitle", sim::val(3));
  EXPECT_EQ(windowTitle(desk, kPid), "");
  EXPECT_EQ(windowTitle(desk, 999), "");  // no such application
}

}  // namespace
}  // namespace wistrel
