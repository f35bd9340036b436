#include "actions/replace_selection.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "core/output.h"
#include "support/sim_fixture.h"

namespace wistrel {
namespace {

using platform::Range;

constexpr int32_t kPid = 4242;

class ReplaceSelection : public testing::SimTest {
 protected:
  sim::AppBuilder app = desk.app(kPid, "com.example.editor", "Editor").frontmost();
  // The user has moved the caret since "world" was reported.
  sim::ElementBuilder field = app.textField("hello world").select(0, 0).focus();
};

// The accessibility path selects the reported range again when it can, whatever comes of that,
// and then writes the text.
TEST_F(ReplaceSelection, AccessibilityPathAndItsRangeStep) {
  struct Case {
    const char* name;
    std::optional<Range> range;
    std::function<void()> fault;
    int64_t rangeSets;
    std::string value;  // afterwards
  };
  const Case cases[] = {
      {"range selected again", Range{6, 5}, [] {}, 1, "hello there"},
      {"no range: the current selection is replaced", std::nullopt, [] {}, 0, "therehello world"},
      {"range value cannot be made", Range{6, 5}, [this] { desk.failRangeValues(true); }, 0,
       "therehello world"},
      {"range set refused", Range{6, 5},
       [this] { field.settable("AXSelectedTextRange", platform::kAXErrorFailure); }, 1,
       "therehello world"},
  };
  for (const Case& c : cases) {
    field = app.textField("hello world").select(0, 0).focus();
    desk.failRangeValues(false);
    c.fault();
    state.lastSelection = SelectionHit{field.handle(), kPid, "world", c.range, "AXTextField", true};
    desk.resetCallCounts();
    cmdReplaceSelection(state, "r", "there", kPid);
    auto lines = takeLines();
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0],
              (Json{{"id", "r"}, {"ok", true}, {"data", {{"method", "ax-replace-selected"}}}}))
        << c.name;
    EXPECT_EQ(desk.callCount("setAttributeValue:AXSelectedTextRange"), c.rangeSets) << c.name;
    EXPECT_EQ(desk.textOf(field.id()), c.value) << c.name;
    EXPECT_FALSE(state.lastSelection) << c.name;
    EXPECT_TRUE(desk.activations().empty()) << c.name;
  }
}

TEST_F(ReplaceSelection, RefusedWriteFallsBackToPasteAndKeepsTheSelection) {
  field.settable("AXSelectedText", platform::kAXErrorCannotComplete);
  state.lastSelection =
      SelectionHit{field.handle(), kPid, "world", Range{6, 5}, "AXTextField", true};
  cmdReplaceSelection(state, "r", "there", kPid);
  EXPECT_TRUE(takeLines().empty());
  EXPECT_EQ(desk.activations(), std::vector<int32_t>{kPid});
  loop.advance(150);
  EXPECT_TRUE(takeLines().empty()) << "the answer waits for the paste keystroke";
  loop.advance(40);
  auto lines = takeLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], (Json{{"id", "r"}, {"ok", true}, {"data", {{"method", "paste"}}}}));
  EXPECT_TRUE(state.lastSelection);
}

}  // namespace
}  // namespace wistrel
