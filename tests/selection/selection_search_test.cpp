#include "selection/selection_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "selection/selection_watch.h"
#include "support/sim_fixture.h"

namespace wistrel {
namespace {

using platform::Point;
using platform::Range;
using sim::ElementBuilder;

constexpr int32_t kPid = 4242;
const Point kPoint{500, 300};
// The watch's own setting: six elements from the one under the pointer up.
const int64_t kHops = SelectionSettings{}.maxAncestorHops;

class FindSelection : public testing::SimTest {
 protected:
  FindSelection() { app.frontmost(); }

  // The element under kPoint and `depth` ancestors above it, innermost first.
  std::vector<ElementBuilder> chain(int depth) {
    std::vector<ElementBuilder> elements{app.element("AXStaticText")};
    elements.front().hit({{400, 200}, {300, 300}});
    for (int i = 0; i < depth; ++i) {
      elements.push_back(app.element("AXGroup"));
      elements[i].parent(elements.back());
    }
    return elements;
  }

  sim::AppBuilder app = desk.app(kPid, "com.example.editor", "Editor");
};

TEST_F(FindSelection, SixElementsAreTestedOnTheWalk) {
  for (int holder = 0; holder <= 6; ++holder) {
    desk.setHitRegions({});
    auto elements = chain(7);
    elements[holder].attr("AXSelectedText", sim::val("found"));
    auto hit = findSelection(platform, kPoint, kHops);
    if (holder < 6) {
      ASSERT_TRUE(hit) << "ancestor " << holder;
      EXPECT_TRUE(desk.equal(hit->element, elements[holder].handle())) << "ancestor " << holder;
    } else {
      EXPECT_FALSE(hit) << "the sixth ancestor is past the walk";
    }
  }
}

TEST_F(FindSelection, WalkEndsWhereTheParentCannotBeRead) {
  auto elements = chain(3);
  elements[1].fails("AXParent", platform::kAXErrorCannotComplete);
  elements[2].attr("AXSelectedText", sim::val("above the break"));
  EXPECT_FALSE(findSelection(platform, kPoint, kHops));
  EXPECT_FALSE(findSelection(platform, {0, 0}, kHops));  // nothing under this point
}

TEST_F(FindSelection, FocusedElementFirstWhateverThePoint) {
  auto focused = app.textArea("hello world").select(6, 5).focus();
  auto under = chain(0).front().attr("AXSelectedText", sim::val("under the pointer"));
  auto hit = findSelection(platform, kPoint, kHops);
  ASSERT_TRUE(hit);
  EXPECT_TRUE(desk.equal(hit->element, focused.handle()));
  EXPECT_EQ(hit->text, "world");
  EXPECT_EQ(hit->range, (Range{6, 5}));
  EXPECT_EQ(hit->pid, kPid);
  EXPECT_EQ(hit->role, "AXTextArea");
  EXPECT_TRUE(hit->editable);

  // Only whitespace selected in the focused element: the search goes on at the point.
  focused.value("a   \n b").select(1, 4);
  hit = findSelection(platform, kPoint, kHops);
  ASSERT_TRUE(hit);
  EXPECT_TRUE(desk.equal(hit->element, under.handle()));
}

TEST_F(FindSelection, WhatMakesAHit) {
  struct Case {
    const char* name;
    ElementBuilder element;
    bool hit;
    std::string role;
    bool editable;
  };
  const Case cases[] = {
      {"text field", app.textField(" padded ").select(0, 8), true, "AXTextField", true},
      {"search field", app.textField("q").role("AXSearchField").select(0, 1), true, "AXSearchField",
       true},
      {"combo box", app.textField("q").role("AXComboBox").select(0, 1), true, "AXComboBox", true},
      // Editable means the user can change the text: the role alone does not say it.
      {"read-only text field",
       app.textField("fixed").select(0, 5).settable("AXValue",
                                                    platform::kAXErrorAttributeUnsupported),
       true, "AXTextField", false},
      {"terminal output", app.textArea("$ ls\nnotes\n").subrole("AXTerminal").select(5, 5), true,
       "AXTextArea", false},
      {"editable role without a value",
       app.element("AXTextArea").attr("AXSelectedText", sim::val("q")), true, "AXTextArea", false},
      {"settable unknown: the application does not answer",
       app.textField("busy").select(0, 4).settable("AXValue", platform::kAXErrorCannotComplete),
       true, "AXTextField", false},
      {"static text with a settable value",
       app.textField("label").role("AXStaticText").select(0, 5), true, "AXStaticText", false},
      {"static text", app.element("AXStaticText").attr("AXSelectedText", sim::val("q")), true,
       "AXStaticText", false},
      {"no role", app.element().attr("AXSelectedText", sim::val("q")), true, "", false},
      {"secure subrole", app.textField("secret").subrole("AXSecureTextField").select(0, 6), false,
       "", false},
      {"secure role", app.element("AXSecureTextField").attr("AXSelectedText", sim::val("pw")),
       false, "", false},
      {"empty selection", app.textField("hello").select(2, 0), false, "", false},
      {"only whitespace", app.textField("a \u00A0\u2028\t b").select(1, 5), false, "", false},
      {"selected text not a string", app.element("AXTextArea").attr("AXSelectedText", sim::val(5)),
       false, "", false},
      {"selected text unreadable",
       app.element("AXTextArea").fails("AXSelectedText", platform::kAXErrorCannotComplete), false,
       "", false},
  };
  for (const Case& c : cases) {
    auto hit = selectionHit(platform.ax, c.element.handle());
    ASSERT_EQ(hit.has_value(), c.hit) << c.name;
    if (!hit) continue;
    EXPECT_EQ(hit->role, c.role) << c.name;
    EXPECT_EQ(hit->editable, c.editable) << c.name;
    EXPECT_EQ(hit->pid, kPid) << c.name;
  }
  // The text is kept untrimmed; an unreadable range stays absent.
  auto padded = app.element("AXTextArea").attr("AXSelectedText", sim::val("  two words \n"));
  padded.fails("AXSelectedTextRange", platform::kAXErrorCannotComplete);
  auto hit = selectionHit(platform.ax, padded.handle());
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->text, "  two words \n");
  EXPECT_FALSE(hit->range);
}

}  // namespace
}  // namespace wistrel
