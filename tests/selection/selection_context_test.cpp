#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "selection/selection_search.h"
#include "selection/selection_watch.h"
#include "support/sim_fixture.h"

namespace wistrel {
namespace {

using platform::Range;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
// The watch's own setting: 600 clusters.
const int64_t kLimit = SelectionSettings{}.contextLimit;

// n ASCII characters, each telling its own index modulo 10.
std::string digits(int64_t n) {
  std::string s;
  for (int64_t i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + i % 10));
  return s;
}

// `unit` repeated n times.
std::string repeated(const std::string& unit, int64_t n) {
  std::string s;
  for (int64_t i = 0; i < n; ++i) s += unit;
  return s;
}

class SelectionContext : public testing::SimTest {
 protected:
  std::string contextOf(const std::string& value, std::optional<Range> range) {
    auto field = desk.app(4242).textArea(value);
    return selectionContext(
        desk, SelectionHit{field.handle(), 4242, "x", range, "AXTextArea", true}, kLimit);
  }
};

TEST_F(SelectionContext, WindowAroundTheRangeInCharacters) {
  struct Case {
    const char* name;
    int64_t length;  // of the value, in ASCII characters
    std::optional<Range> range;
    int64_t from, to;  // expected slice [from, to)
  };
  const Case cases[] = {
      {"near the start", 1000, Range{10, 5}, 0, 315},
      {"in the middle", 5000, Range{2000, 100}, 1700, 2400},
      {"range past a short value", 50, Range{100, 0}, 0, 50},
      {"start past the end", 1000, Range{2000, 0}, 700, 1000},
      {"no range: the first 600", 1000, std::nullopt, 0, 600},
      {"no range, shorter value", 40, std::nullopt, 0, 40},
      {"empty range at the end", 1000, Range{1000, 0}, 700, 1000},
      {"negative start", 1000, Range{-5, 2}, 0, 297},
      {"range wholly before the value", 1000, Range{-1000, 10}, 0, 0},
      {"largest start: the tail, not a wrap", 1000, Range{kMax, 0}, 700, 1000},
      {"largest start and length", 1000, Range{kMax, kMax}, 700, 1000},
      {"smallest start", 1000, Range{kMin, 5}, 0, 0},
      {"smallest start, largest length", 1000, Range{kMin, kMax}, 0, 299},
      {"negative length", 1000, Range{500, -400}, 200, 400},
  };
  for (const Case& c : cases) {
    std::string value = digits(c.length);
    EXPECT_EQ(contextOf(value, c.range), value.substr(c.from, c.to - c.from)) << c.name;
  }
}

TEST_F(SelectionContext, CountsGraphemeClustersNotBytesOrCodePoints) {
  const std::string accented = "e\u0301";                                   // e + combining acute
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one ZWJ sequence
  const std::string flag = "\U0001F1EB\U0001F1F7";  // two regional indicators
  const std::string hangul = "\u1100\u1161\u11A8";  // one syllable in jamo

  struct Case {
    const char* name;
    std::string unit;
  };
  const Case cases[] = {{"combining mark", accented},
                        {"emoji ZWJ sequence", family},
                        {"flag", flag},
                        {"hangul jamo", hangul},
                        {"CR LF", "\r\n"}};
  for (const Case& c : cases) {
    // 1000 clusters; start 10, length 5: clusters [0, 315).
    EXPECT_EQ(contextOf(repeated(c.unit, 1000), Range{10, 5}), repeated(c.unit, 315)) << c.name;
    EXPECT_EQ(contextOf(repeated(c.unit, 1000), std::nullopt), repeated(c.unit, 600)) << c.name;
  }
  // Mixed widths: clusters [400, 1010) are the 400 accented letters and 210 families.
  std::string mixed = repeated("a", 400) + repeated(accented, 400) + repeated(family, 400);
  EXPECT_EQ(contextOf(mixed, Range{700, 10}), repeated(accented, 400) + repeated(family, 210));
}

TEST_F(SelectionContext, EmptyWhenTheValueIsMissingEmptyOrNotText) {
  auto app = desk.app(4242);
  auto noValue = app.element("AXStaticText");
  auto empty = app.textArea("");
  auto number = app.element("AXTextArea").attr("AXValue", sim::val(12));
  auto failing = app.textArea("hello").fails("AXValue", platform::kAXErrorCannotComplete);
  for (const auto& e : {noValue, empty, number, failing}) {
    EXPECT_EQ(
        selectionContext(desk, SelectionHit{e.handle(), 4242, "x", Range{0, 1}, "", false}, kLimit),
        "")
        << e.id();
  }
}

}  // namespace
}  // namespace wistrel
