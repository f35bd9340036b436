// The selection watch where the desktop shows no global mouse input: when it follows the
// selection-changed notifications, and the geometry it reports without a pointer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "selection/selection_watch.h"
#include "support/sim_fixture.h"

namespace wistrel {
namespace {

using nlohmann::json;
using sim::Desktop;

constexpr int32_t kHost = 100;
constexpr int32_t kEditor = 4242;

class SelectionChangesTest : public testing::SimTest {
 protected:
  // The watch's answer to "watch-selection" from the host.
  json watch() {
    cmdWatchSelection(state, "w", kHost);
    auto lines = takeLines();
    EXPECT_EQ(lines.size(), 1u);
    return lines.empty() ? json() : lines.front();
  }

  // Every line written within `ms` of virtual time.
  std::vector<json> after(double ms) {
    loop.advance(ms);
    return takeLines();
  }

  sim::AppBuilder editor = desk.app(kEditor, "com.example.editor", "Editor").frontmost();
  sim::ElementBuilder window = editor.window({{100, 300}, {800, 500}}, "Notes");
  sim::ElementBuilder area =
      editor.textArea("hello world").window(window).frame({{110, 330}, {780, 400}}).focus();
};

// The watch follows the notifications only where no mouse-button monitor can be installed: a
// desktop with global input keeps its monitors alone, even when it could notify.
TEST_F(SelectionChangesTest, NotificationsAreFollowedOnlyWithoutMouseMonitors) {
  struct Case {
    const char* name;
    Desktop::GlobalInput input;
    bool notifications;
    size_t monitors, selectionObservers, primaryObservers;
    bool reportsAChange;  // a selection made without any input event is reported
  };
  const Case cases[] = {
      {"global input, notifications offered", Desktop::GlobalInput::All, true, 5, 0, 0, false},
      {"keys only, notifications", Desktop::GlobalInput::Keys, true, 2, 1, 1, true},
      {"no input, notifications", Desktop::GlobalInput::None, true, 0, 1, 1, true},
      {"keys only, no notifications", Desktop::GlobalInput::Keys, false, 2, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desk.setGlobalInput(c.input);
    desk.setSelectionNotifications(c.notifications);
    desk.setPrimaryNotifications(c.notifications);
    EXPECT_EQ(watch()["ok"], true);
    EXPECT_EQ(desk.monitorMasks().size(), c.monitors);
    EXPECT_EQ(desk.selectionObservers(), c.selectionObservers);
    EXPECT_EQ(desk.primaryObservers(), c.primaryObservers);

    area.select(0, 5);
    auto lines = after(200);
    EXPECT_EQ(lines.size(), c.reportsAChange ? 1u : 0u);
    if (!lines.empty()) {
      EXPECT_EQ(lines[0]["text"], "hello");
    }
    area.select(11, 0);
    after(200);

    cmdStopSelection(state, "s");
    takeLines();
    EXPECT_EQ(desk.selectionObservers() + desk.primaryObservers(), 0u);
  }

  // Neither monitors nor notifications: the watch does not run, and a later watch-selection
  // asks for the permission again.
  desk.setGlobalInput(Desktop::GlobalInput::None);
  desk.setSelectionNotifications(false);
  EXPECT_EQ(watch()["ok"], true);
  desk.setTrusted(false);
  EXPECT_EQ(watch()["error"], "no-permission");
}

// Without a pointer, the rectangle is the selection's bounds, else the element's frame, else the
// 1x1 rectangle at the origin; mx/my its bottom-right corner; the area of a keyboard selection
// the window's frame, of a pointer gesture the rectangle itself.
TEST_F(SelectionChangesTest, GeometryComesFromTheSelectionNeverFromThePointer) {
  desk.setGlobalInput(Desktop::GlobalInput::Keys);
  desk.setSelectionNotifications(true);
  desk.setPrimaryNotifications(true);
  desk.user().move({700, 700});
  ASSERT_EQ(watch()["ok"], true);

  struct Case {
    const char* name;
    std::function<void()> layout;
    bool released;          // the pointer was released over the selection
    std::vector<int> rect;  // x, y, w, h
    std::vector<int> mouse;
    std::vector<int> area;
  };
  const Case cases[] = {
      {"measured, by keyboard",
       [&] {
         area.layout({120, 340}, 8, 18);
       },
       false,
       {168, 340, 40, 18},
       {208, 358},
       {100, 300, 800, 500}},
      {"measured, by the pointer",
       [&] {
         area.layout({120, 340}, 8, 18);
       },
       true,
       {168, 340, 40, 18},
       {208, 358},
       {168, 340, 40, 18}},
      {"flat bounds: the element's frame",
       [&] { area.bounds(sim::rectValue(168, 340, 0, 18)); },
       false,
       {110, 330, 780, 400},
       {890, 730},
       {100, 300, 800, 500}},
      {"no bounds nor frame: the origin",
       [&] { area.boundsFail(-25200).unlist("AXPosition").unlist("AXSize"); },
       true,
       {0, 0, 1, 1},
       {1, 1},
       {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.layout();
    area.select(6, 5);
    if (c.released) desk.user().mouseUp({700, 700});
    auto lines = after(80);
    ASSERT_EQ(lines.size(), 1u);
    const json& e = lines[0];
    EXPECT_EQ(e["text"], "world");
    EXPECT_EQ(e["gesture"], "select");
    EXPECT_EQ((std::vector<int>{e["x"], e["y"], e["w"], e["h"]}), c.rect);
    EXPECT_EQ((std::vector<int>{e["mx"], e["my"]}), c.mouse);
    const json& a = e["area"];
    EXPECT_EQ((std::vector<int>{a["x"], a["y"], a["w"], a["h"]}), c.area);
    area.select(11, 0);
    EXPECT_EQ(after(80).size(), 1u);  // selection-cleared
  }
}

// The host's own notifications are dropped unread: no accessibility request follows them, and
// they neither end nor extend another application's burst.
TEST_F(SelectionChangesTest, TheHostsOwnNotificationsAreNeverLookedInto) {
  desk.setGlobalInput(Desktop::GlobalInput::None);
  desk.setSelectionNotifications(true);
  ASSERT_EQ(watch()["ok"], true);
  auto hostField = desk.app(kHost).textField("host text");
  loop.runDue();

  area.select(0, 5);
  loop.advance(40);
  desk.resetCallCounts();
  hostField.select(0, 4);
  auto lines = after(40);  // 80 ms after the editor's notification
  EXPECT_EQ(desk.callCount("copyAttributeValue:AXSelectedText"), 1);  // the editor's check only
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["text"], "hello");
  EXPECT_EQ(lines[0]["pid"], kEditor);

  desk.resetCallCounts();
  hostField.select(2, 4);
  EXPECT_TRUE(after(500).empty());
  EXPECT_EQ(desk.totalCalls(), 0);
}

}  // namespace
}  // namespace wistrel
