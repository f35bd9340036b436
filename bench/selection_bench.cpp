// The cost of one selection check on the simulated desktop, when the selection sits on the sixth
// element of the walk from the pointer and the element's value is long: context building has to
// stay linear in the value's length. Also the platform calls one check makes, on the found path
// and on the copy fallback, against the calls the check is meant to make.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/state.h"
#include "platform/sim/desktop.h"
#include "platform/virtual_loop.h"
#include "selection/selection_check.h"
#include "selection/selection_watch.h"

namespace {

using wistrel::platform::Point;
using wistrel::platform::Rect;
namespace sim = wistrel::sim;

constexpr int32_t kPid = 4242;
const Point kPointer{500, 400};

class NullStreams : public wistrel::platform::Streams {
 public:
  void writeStdout(std::string_view bytes) override { lines += !bytes.empty(); }
  void writeStderr(std::string_view) override {}
  int64_t lines = 0;
};

// Text of `length` characters: words of Latin letters, some with a combining accent (two code
// points, one character), so the character count differs from the byte count.
std::string proseOf(int64_t length) {
  static const char* const kWords[] = {"lorem ", "ipsum ", "dolor ", "sit ", "ame\u0301t "};
  std::string text;
  int64_t characters = 0;
  for (size_t i = 0; characters < length; ++i) {
    std::string_view word = kWords[i % 5];
    for (size_t at = 0; at < word.size() && characters < length;) {
      size_t size = (word[at] & 0x80) ? 2 : 1;  // U+0301 is two bytes and joins the letter before
      if (size == 1 && at + 1 < word.size() && (word[at + 1] & 0x80)) size = 3;
      text.append(word.substr(at, size));
      at += size;
      ++characters;
    }
  }
  return text;
}

// A helper on a desktop where app 4242 is in front, its focused field holds no selection, and the
// pointer is over an element whose fifth ancestor holds the selection near the end of its value
// (or nothing does, with `withSelection` false). The application has a menu bar with a File and an
// Edit menu.
struct World {
  explicit World(int64_t valueLength, bool withSelection)
      : desk(loop), platform(desk.platform(streams)), state(platform) {
    desk.setTrusted(true);
    desk.setScreens({Rect{{0, 0}, {1440, 900}}});
    auto app = desk.app(kPid, "com.example.editor", "Editor").frontmost();
    auto window = app.window({{100, 100}, {1000, 700}}, "Notes");
    app.focusedWindow(window);
    app.textField("search").focus();

    std::vector<sim::ElementBuilder> walk{app.element("AXStaticText")};
    walk.front().hit({{100, 100}, {1000, 700}});
    for (int i = 1; i < 6; ++i) {
      walk.push_back(app.element("AXGroup"));
      walk[i - 1].parent(walk[i]);
    }
    walk.back().parent(window);
    auto holder = walk.back();
    holder.role("AXTextArea").value(proseOf(valueLength)).window(window);
    holder.layout({120, 140}, 7, 16);
    if (withSelection) {
      holder.select(valueLength - 100, 40);  // near the end: the walk goes through all of it
    } else {
      holder.select(0, 0);
    }

    auto item = [&](const char* key, int modifiers) {
      return app.element("AXMenuItem")
          .attr("AXMenuItemCmdChar", sim::val(key))
          .attr("AXMenuItemCmdModifiers", sim::val(modifiers))
          .attr("AXEnabled", sim::val(true));
    };
    auto menu = [&](std::vector<sim::ElementBuilder> items) {
      return app.element("AXMenuBarItem").children({app.element("AXMenu").children(items)});
    };
    auto bar =
        app.element("AXMenuBar")
            .children(
                {menu({item("n", 0), item("o", 0), item("w", 0)}),
                 menu({item("z", 0), item("C", 1), item("x", 0), item("c", 0), item("v", 0)})});
    app.attr("AXMenuBar", bar.ref());

    // As a mouse-down on the element under the pointer leaves it.
    state.selection.press.point = {kPointer.x - 200, kPointer.y - 20};
    state.selection.press.role = "AXStaticText";
    state.selection.press.window =
        wistrel::PointerWindow{window.handle(), {{100, 100}, {1000, 700}}};
    state.selection.press.dragCount = desk.dragCount();
  }

  void check() {
    wistrel::checkSelection(state, kPointer, /*byMouse=*/true, /*allowFallback=*/true);
  }

  wistrel::platform::VirtualLoop loop;
  NullStreams streams;
  sim::Desktop desk;
  wistrel::platform::Platform platform;
  wistrel::State state;
};

void BM_SelectionCheckOnSixthElement(benchmark::State& bench) {
  World world(bench.range(0), /*withSelection=*/true);
  for (auto _ : bench) world.check();
  if (world.streams.lines != static_cast<int64_t>(bench.iterations())) {
    bench.SkipWithError("a check wrote no selection event");
  }
  bench.SetItemsProcessed(static_cast<int64_t>(bench.iterations()));
}
BENCHMARK(BM_SelectionCheckOnSixthElement)->Arg(25000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Keeps the least CPU time per iteration over the repetitions of each benchmark, by its argument.
// CPU time and the minimum keep other processes on a shared machine out of the ratio.
class Recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations <= 0) continue;
      double perIteration = run.cpu_accumulated_time / static_cast<double>(run.iterations);
      auto [it, added] = seconds.try_emplace(run.run_name.args, perIteration);
      if (!added && perIteration < it->second) it->second = perIteration;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

// The calls one check makes, by operation, against the calls it is meant to make.
bool printCalls(const char* path, World& world, const std::map<std::string, int64_t>& expected) {
  world.desk.resetCallCounts();
  world.check();
  const auto& made = world.desk.callCounts();
  std::printf("platform calls of one check, %s: %lld\n", path,
              static_cast<long long>(world.desk.totalCalls()));
  bool same = true;
  std::map<std::string, std::pair<int64_t, int64_t>> rows;
  for (const auto& [op, n] : made) rows[op].first = n;
  for (const auto& [op, n] : expected) rows[op].second = n;
  for (const auto& [op, counts] : rows) {
    bool match = counts.first == counts.second;
    same = same && match;
    std::printf("  %-48s %3lld%s\n", op.c_str(), static_cast<long long>(counts.first),
                match ? "" : ("   expected " + std::to_string(counts.second)).c_str());
  }
  std::printf("  %s\n", same ? "as described" : "DIFFERS from the described calls");
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  // Found path: the frontmost application; manual accessibility; the focused field (secure test,
  // selected text); the element at the pointer; five elements without a selection (secure test,
  // selected text, parent each); the holder (secure test, selected text, role, pid, range);
  // bounds; value; whether the holder is editable (its own word, whether its value takes writes,
  // its subrole again: a terminal's text never is); gesture (drag count, window position and
  // size); application and window title.
  const std::map<std::string, int64_t> found = {
      {"frontmostApplication", 2},
      {"createApplication", 3},
      {"setAttributeValue:AXManualAccessibility", 1},
      {"copyAttributeValue:AXFocusedUIElement", 1},
      {"copyAttributeValue:AXSubrole", 8},
      {"copyAttributeValue:AXRole", 8},
      {"copyAttributeValue:AXSelectedText", 7},
      {"copyAttributeValue:AXEditable", 1},
      {"isAttributeSettable:AXValue", 1},
      {"createSystemWide", 1},
      {"copyElementAtPosition", 1},
      {"copyAttributeValue:AXParent", 5},
      {"getPid", 1},
      {"copyAttributeValue:AXSelectedTextRange", 1},
      {"createRangeValue", 1},
      {"copyParameterizedAttributeValue:AXBoundsForRange", 1},
      {"copyAttributeValue:AXValue", 1},
      {"dragChangeCount", 1},
      {"copyAttributeValue:AXPosition", 1},
      {"copyAttributeValue:AXSize", 1},
      {"runningApplication", 1},
      {"copyAttributeValue:AXFocusedWindow", 1},
      {"copyAttributeValue:AXTitle", 1},
  };
  // Fallback: as far as the walk, six elements tested (a parent read after each); then the menu
  // bar down to the Edit menu's Copy item (shortcut characters of eight items, modifiers of the
  // two C items, Copy's enabled state); the gesture with the focused-window test; the event.
  const std::map<std::string, int64_t> fallback = {
      {"frontmostApplication", 2},
      {"createApplication", 5},
      {"setAttributeValue:AXManualAccessibility", 1},
      {"copyAttributeValue:AXFocusedUIElement", 1},
      {"copyAttributeValue:AXSubrole", 7},
      {"copyAttributeValue:AXRole", 7},
      {"copyAttributeValue:AXSelectedText", 7},
      {"createSystemWide", 1},
      {"copyElementAtPosition", 1},
      {"copyAttributeValue:AXParent", 6},
      {"copyAttributeValue:AXMenuBar", 1},
      {"copyAttributeValue:AXChildren", 5},
      {"copyAttributeValue:AXMenuItemCmdChar", 7},
      {"copyAttributeValue:AXMenuItemCmdModifiers", 2},
      {"copyAttributeValue:AXEnabled", 1},
      {"dragChangeCount", 1},
      {"copyAttributeValue:AXPosition", 1},
      {"copyAttributeValue:AXSize", 1},
      {"getPid", 1},
      {"copyAttributeValue:AXFocusedWindow", 2},
      {"equal", 1},
      {"runningApplication", 1},
      {"copyAttributeValue:AXTitle", 1},
  };
  World foundWorld(100000, true);
  World fallbackWorld(100000, false);
  bool described = printCalls("found on the sixth element", foundWorld, found);
  described = printCalls("copy fallback", fallbackWorld, fallback) && described;

  benchmark::Initialize(&argc, argv);
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  benchmark::Shutdown();

  double small = recorder.seconds["25000"];
  double large = recorder.seconds["100000"];
  if (small > 0 && large > 0) {
    std::printf("checks per second, 100,000 characters: %.0f\n", 1 / large);
    std::printf("checks per second, 25,000 characters: %.0f\n", 1 / small);
    std::printf("cost ratio 100,000 : 25,000 characters: %.2f (linear: 4, limit 5)\n",
                large / small);
  }
  return described ? 0 : 1;
}
