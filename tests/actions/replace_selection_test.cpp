#include "actions/replace_selection.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "core/output.h"
#include "selection/selection_watch.h"
#include "support/sim_fixture.h"

namespace wistrel {
namespace {

using platform::Range;

constexpr int32_t kPid = 4242;

Json answer(const char* method) {
  return Json{{"id", "r"}, {"ok", true}, {"data", {{"method", method}}}};
}
Json failure(const char* error) { return Json{{"id", "r"}, {"ok", false}, {"error", error}}; }

class ReplaceSelection : public testing::SimTest {
 protected:
  sim::AppBuilder app = desk.app(kPid, "com.example.editor", "Editor").frontmost();
  sim::ElementBuilder field = app.textField("hello world").select(6, 5).focus();

  // "world" was reported at `range` of the field.
  void reported(std::optional<Range> range, const char* subrole = "", bool editable = true) {
    state.selection.lastSelection =
        SelectionHit{field.handle(), kPid, "world", range, "AXTextField", editable, subrole};
  }
};

// Before the accessibility path writes, the reported selection must still be there: the text at
// its range is the reported text, or the element's own selection is the reported one. The range
// is selected again first when it can be; whatever the user has typed since is never written
// over.
TEST_F(ReplaceSelection, TheReportedSelectionIsCheckedBeforeTheWrite) {
  struct Case {
    const char* name;
    std::string value;           // the field as the user left it
    Range selected;              // its selection then
    std::optional<Range> range;  // reported with "world"
    std::function<void()> fault;
    Json answer;
    std::string after;  // the field's text afterwards
  };
  const Case cases[] = {
      {"selection moved away, the text at the range unchanged: selected again",
       "hello world",
       {0, 0},
       Range{6, 5},
       [] {},
       answer("ax-replace-selected"),
       "hello there"},
      {"an emoji before the range: units, not bytes",
       "\U0001F600 world",
       {0, 0},
       Range{3, 5},
       [] {},
       answer("ax-replace-selected"),
       "\U0001F600 there"},
      {"the user typed before the range",
       "OK! hello world",
       {10, 5},
       Range{6, 5},
       [] {},
       failure("selection-changed"),
       "OK! hello world"},
      {"the user typed over the selection",
       "hello there",
       {11, 0},
       Range{6, 5},
       [] {},
       failure("selection-changed"),
       "hello there"},
      {"the text shrank before the range's end",
       "hello",
       {5, 0},
       Range{6, 5},
       [] {},
       failure("selection-changed"),
       "hello"},
      {"no range: the element's selection is still the reported text",
       "hello world",
       {6, 5},
       std::nullopt,
       [] {},
       answer("ax-replace-selected"),
       "hello there"},
      {"no range: the element's selection moved",
       "hello world",
       {0, 0},
       std::nullopt,
       [] {},
       failure("selection-changed"),
       "hello world"},
      {"range value cannot be made, the selection still there",
       "hello world",
       {6, 5},
       Range{6, 5},
       [this] { desk.failRangeValues(true); },
       answer("ax-replace-selected"),
       "hello there"},
      {"range value cannot be made, the selection moved: not written at the caret",
       "hello world",
       {0, 0},
       Range{6, 5},
       [this] { desk.failRangeValues(true); },
       failure("selection-changed"),
       "hello world"},
      {"range set refused, the selection moved",
       "hello world",
       {0, 0},
       Range{6, 5},
       [this] { field.settable("AXSelectedTextRange", platform::kAXErrorFailure); },
       failure("selection-changed"),
       "hello world"},
      {"range set answered but nothing selected, the selection moved: not written at the caret",
       "hello world",
       {0, 0},
       Range{6, 5},
       [this] { field.ignores("AXSelectedTextRange"); },
       failure("selection-changed"),
       "hello world"},
      {"range set answered but nothing selected, the selection still the reported one",
       "hello world",
       {6, 5},
       Range{6, 5},
       [this] { field.ignores("AXSelectedTextRange"); },
       answer("ax-replace-selected"),
       "hello there"},
      {"same text elsewhere is not the reported selection",
       "world world",
       {0, 5},
       Range{6, 5},
       [this] { desk.failRangeValues(true); },
       failure("selection-changed"),
       "world world"},
  };
  for (const Case& c : cases) {
    field = app.textField(c.value).select(c.selected.location, c.selected.length).focus();
    desk.failRangeValues(false);
    c.fault();
    reported(c.range);
    cmdReplaceSelection(state, "r", "there", kPid);
    auto lines = takeLines();
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0], c.answer) << c.name;
    EXPECT_EQ(desk.textOf(field.id()), c.after) << c.name;
    bool written = c.answer["ok"] == true;
    // Used up only by a write; a changed selection stays reported until the next one.
    EXPECT_EQ(state.selection.lastSelection.has_value(), !written) << c.name;
    if (!written) {
      EXPECT_EQ(desk.selectionOf(field.id()), c.selected) << c.name << ": selection touched";
    }
    loop.advance(1000);
    EXPECT_TRUE(takeLines().empty()) << c.name;
    EXPECT_TRUE(desk.activations().empty()) << c.name;
    EXPECT_TRUE(desk.postedKeys().empty()) << c.name;
  }
}

// Setting the text fails, or the application takes it and changes nothing: the paste path, and
// the selection stays reported.
TEST_F(ReplaceSelection, AWriteThatDidNotHappenFallsBackToPaste) {
  const std::function<void()> faults[] = {
      [this] { field.settable("AXSelectedText", platform::kAXErrorCannotComplete); },
      [this] { field.ignores("AXSelectedText"); },
  };
  for (const auto& fault : faults) {
    field = app.textField("hello world").select(6, 5).focus();
    fault();
    reported(Range{6, 5});
    size_t activations = desk.activations().size();
    cmdReplaceSelection(state, "r", "there", kPid);
    EXPECT_TRUE(takeLines().empty());
    EXPECT_EQ(desk.activations().size(), activations + 1);
    loop.advance(150 + 40);  // the answer follows the paste keystroke
    auto lines = takeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], answer("paste"));
    EXPECT_TRUE(state.selection.lastSelection);
    loop.advance(1000);
  }
}

// A terminal's selection is what its program wrote: a paste there would be typed into the
// program, so nothing is written or pasted, whatever the selection says of itself.
TEST_F(ReplaceSelection, ATerminalsSelectionIsNeitherWrittenNorPasted) {
  auto terminal = app.textArea("$ echo hi\nhi\n$ ").subrole("AXTerminal").select(10, 2).focus();
  for (bool editable : {false, true}) {
    SelectionHit hit{terminal.handle(), kPid, "hi", Range{10, 2}, "AXTextArea", editable};
    hit.subrole = "AXTerminal";
    state.selection.lastSelection = hit;
    cmdReplaceSelection(state, "r", "echo replaced\n", kPid);
    auto lines = takeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], failure("not-editable"));
    loop.advance(1000);
    EXPECT_TRUE(takeLines().empty());
    EXPECT_EQ(desk.textOf(terminal.id()), "$ echo hi\nhi\n$ ");
    EXPECT_TRUE(desk.activations().empty());
    EXPECT_TRUE(desk.postedKeys().empty());
  }
  // A request for another application is its own: the terminal's selection is not in the way.
  app = desk.app(5151, "com.example.viewer", "Viewer");
  cmdReplaceSelection(state, "r", "x", 5151);
  EXPECT_EQ(desk.activations(), std::vector<int32_t>{5151});
  loop.advance(150);
  EXPECT_TRUE(takeLines().empty()) << "the answer waits for the paste keystroke";
  loop.advance(40);
  auto lines = takeLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], answer("paste"));
}

}  // namespace
}  // namespace wistrel
