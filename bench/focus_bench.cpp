// The cost of one focus-watch tick on the simulated desktop, by the length of the focused field's
// text (counting its grapheme clusters dominates), and the memory of a long-running watch.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "core/state.h"
#include "focus/focus_watch.h"
#include "platform/sim/desktop.h"
#include "platform/virtual_loop.h"

namespace {

using namespace wistrel;

// Output that is thrown away: the figures are about the tick, not about writing.
class NullStreams : public platform::Streams {
 public:
  void writeStdout(std::string_view) override {}
  void writeStderr(std::string_view) override {}
};

struct World {
  World() : desk(loop), platform(desk.platform(streams)), state(platform) {
    desk.setTrusted(true);
    app = desk.app(42, "com.example.editor", "Editor");
    app.frontmost();
  }
  sim::ElementBuilder focusedField(const std::string& text) {
    auto field = app.textArea(text).position({10, 10}).size({400, 300}).layout({10, 10}, 7, 16);
    field.select(1, 3).focus();
    return field;
  }
  platform::VirtualLoop loop;
  NullStreams streams;
  sim::Desktop desk;
  platform::Platform platform;
  State state;
  sim::AppBuilder app{desk, 0};
};

// Mixed text: ASCII, accented letters written with combining marks, and emoji.
std::string textOf(size_t characters) {
  const std::string pieces[] = {"a", "e\xcc\x81", "\xf0\x9f\x98\x80", " "};
  std::string text;
  for (size_t i = 0; i < characters; ++i) text += pieces[i % 4];
  return text;
}

void BM_WatchTick(benchmark::State& bench) {
  World world;
  world.focusedField(textOf(static_cast<size_t>(bench.range(0))));
  for (auto _ : bench) {
    world.state.focus.lastSnapshot.reset();  // every tick compares and reports
    watchTick(world.state);
  }
  bench.counters["ticks/s"] =
      benchmark::Counter(static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WatchTick)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// A running watch whose field changes at every tick, so every tick writes an event. Resident
// memory after 100,000 ticks against after 10,000: a watch must not grow with its age.
void BM_WatchMemoryOverTicks(benchmark::State& bench) {
  for (auto _ : bench) {
    World world;
    auto field = world.focusedField(textOf(100));
    cmdWatchFocused(world.state, "w", 50);
    long at10k = 0;
    for (int tick = 1; tick <= 100000; ++tick) {
      field.select(tick % 500, 1 + tick % 7);
      world.loop.advance(50);
      if (tick == 10000) at10k = residentKiB();
    }
    long at100k = residentKiB();
    bench.counters["rss_10k_ticks_KiB"] = static_cast<double>(at10k);
    bench.counters["rss_100k_ticks_KiB"] = static_cast<double>(at100k);
    bench.counters["growth_KiB"] = static_cast<double>(at100k - at10k);
  }
}
BENCHMARK(BM_WatchMemoryOverTicks)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
