#include "focus/focus_snapshot.h"

#include "support/sim_fixture.h"

namespace wistrel {
namespace {

using sim::pointValue;
using sim::rectValue;
using sim::sizeValue;
using sim::val;

class FocusSnapshotTest : public testing::SimTest {
 protected:
  // A focused text field at (10, 20) sized 200x24, its text laid out 8 points a character.
  sim::ElementBuilder field(const std::string& text) {
    auto f = app.textField(text).position({10, 20}).size({200, 24}).layout({12, 22}, 8, 18);
    f.focus();
    return f;
  }
  sim::AppBuilder app = desk.app(42, "com.example.editor", "Editor").frontmost();
};

TEST_F(FocusSnapshotTest, ReadsTheFocusedTextField) {
  field("hello world").select(6, 5);
  auto s = currentFocusSnapshot(platform);
  ASSERT_TRUE(s.has_value());
  FocusSnapshot expected{
      "com.example.editor", "AXTextField", 10, 20, 200, 24, 11, true, 60, 22, 40, 18};
  EXPECT_EQ(*s, expected);
}

TEST_F(FocusSnapshotTest, OnlyEditableNonSecureNonSearchFieldsGiveASnapshot) {
  struct Case {
    const char* role;
    const char* subrole;
    bool snapshot;
  };
  const std::vector<Case> cases = {
      {"AXTextField", "", true},
      {"AXTextArea", "", true},
      {"AXComboBox", "", true},
      {"AXSearchField", "", true},
      {"AXTextField", "AXSecureTextField", false},
      {"AXTextField", "AXSearchField", false},
      {"AXSearchField", "AXSearchField", false},
      {"AXSecureTextField", "", false},
      {"AXButton", "", false},
      {"AXList", "", false},
      {"AXWebArea", "", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    auto f = field("abc").role(c.role);
    if (*c.subrole) f.subrole(c.subrole);
    EXPECT_EQ(currentFocusSnapshot(platform).has_value(), c.snapshot) << c.role << "/" << c.subrole;
  }
}

TEST_F(FocusSnapshotTest, FrameIsRoundedHalvesAwayFromZeroAndRequired) {
  auto f = field("abc").position({100.5, -0.5}).size({10.49, -10.5});
  auto s = currentFocusSnapshot(platform);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(std::tie(s->x, s->y, s->w, s->h), std::make_tuple(101, -1, 10, -11));

  f.unlist("AXSize");
  EXPECT_FALSE(currentFocusSnapshot(platform).has_value());
  f.size({1, 1}).unlist("AXPosition");
  EXPECT_FALSE(currentFocusSnapshot(platform).has_value());
  f.attr("AXPosition", sizeValue(1, 1));  // not a point
  EXPECT_FALSE(currentFocusSnapshot(platform).has_value());
  for (double bad : {std::nan(""), double(INFINITY), 1e19}) {
    f.position({bad, 0});
    EXPECT_FALSE(currentFocusSnapshot(platform).has_value()) << bad;
  }
}

TEST_F(FocusSnapshotTest, SelectionBoundsOnlyForANonEmptyRangeWithReadableBounds) {
  auto f = field("hello");
  const std::string boundsCall = "copyParameterizedAttributeValue:AXBoundsForRange";

  f.select(2, 0);  // a caret: the bounds are not asked for
  desk.resetCallCounts();
  auto s = currentFocusSnapshot(platform);
  ASSERT_TRUE(s.has_value());
  EXPECT_FALSE(s->hasSelection);
  EXPECT_EQ(desk.callCount(boundsCall), 0);

  f.unlist("AXSelectedTextRange");
  desk.resetCallCounts();
  EXPECT_FALSE(currentFocusSnapshot(platform)->hasSelection);
  EXPECT_EQ(desk.callCount(boundsCall), 0);

  f.select(1, 2).boundsFail(platform::kAXErrorCannotComplete);
  s = currentFocusSnapshot(platform);
  ASSERT_TRUE(s.has_value());
  EXPECT_FALSE(s->hasSelection);
  EXPECT_EQ(std::tie(s->selX, s->selY, s->selW, s->selH), std::make_tuple(0, 0, 0, 0));
  EXPECT_EQ(s->valueLen, 5);

  f.bounds(rectValue(0, NAN, 5, 5));  // no integer form: no selection
  s = currentFocusSnapshot(platform);
  ASSERT_TRUE(s.has_value());
  EXPECT_FALSE(s->hasSelection);

  f.bounds(rectValue(1.5, 2.5, -3.5, 0.49));
  s = currentFocusSnapshot(platform);
  ASSERT_TRUE(s.has_value());
  EXPECT_TRUE(s->hasSelection);
  EXPECT_EQ(std::tie(s->selX, s->selY, s->selW, s->selH), std::make_tuple(2, 3, -4, 0));
}

TEST_F(FocusSnapshotTest, ValueLengthCountsGraphemeClusters) {
  struct Case {
    const char* text;
    int64_t length;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"abc", 3},
      {"e\xcc\x81", 1},                                         // e + combining acute
      {"\xf0\x9f\x87\xab\xf0\x9f\x87\xb7", 1},                  // a flag: two regional indicators
      {"\xf0\x9f\x87\xab\xf0\x9f\x87\xb7\xf0\x9f\x87\xa9", 2},  // a flag and a lone indicator
      {"\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb", 1},      // woman + ZWJ + laptop
      {"\r\n", 1},
      {"\xed\x95\x9c\xea\xb8\x80", 2},  // two precomposed Hangul syllables
  };
  auto f = field("");
  for (const auto& c : cases) {
    f.value(c.text);
    auto s = currentFocusSnapshot(platform);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->valueLen, c.length) << c.text;
  }
  f.attr("AXValue", val(12));  // not text
  EXPECT_EQ(currentFocusSnapshot(platform)->valueLen, 0);
}

TEST_F(FocusSnapshotTest, ApplicationWithoutBundleId) {
  auto other = desk.app(7).frontmost();
  auto f = other.textField("x").position({0, 0}).size({1, 1});
  f.focus();
  auto s = currentFocusSnapshot(platform);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->bundleId, "");
}

TEST(FocusSnapshotEquality, ComparesEveryFieldAndTextsByCanonicalEquivalence) {
  const FocusSnapshot base{"caf\xc3\xa9", "AXTextField", 1, 2, 3, 4, 5, true, 6, 7, 8, 9};
  FocusSnapshot decomposed = base;
  decomposed.bundleId = "cafe\xcc\x81";
  EXPECT_EQ(base, decomposed);
  FocusSnapshot reordered = base;  // two combining marks in either order are equivalent
  reordered.bundleId = "e\xcc\x81\xcc\xa3";
  FocusSnapshot canonical = base;
  canonical.bundleId = "e\xcc\xa3\xcc\x81";
  EXPECT_EQ(reordered, canonical);

  std::vector<std::function<void(FocusSnapshot&)>> changes = {
      [](FocusSnapshot& s) { s.bundleId = "cafe"; },
      [](FocusSnapshot& s) { s.role = "AXTextArea"; },
      [](FocusSnapshot& s) { ++s.x; },
      [](FocusSnapshot& s) { ++s.y; },
      [](FocusSnapshot& s) { ++s.w; },
      [](FocusSnapshot& s) { ++s.h; },
      [](FocusSnapshot& s) { ++s.valueLen; },
      [](FocusSnapshot& s) { s.hasSelection = false; },
      [](FocusSnapshot& s) { ++s.selX; },
      [](FocusSnapshot& s) { ++s.selY; },
      [](FocusSnapshot& s) { ++s.selW; },
      [](FocusSnapshot& s) { ++s.selH; },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    FocusSnapshot changed = base;
    changes[i](changed);
    EXPECT_FALSE(base == changed) << "field " << i;
  }
}

}  // namespace
}  // namespace wistrel
