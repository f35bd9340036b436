// Throughput of the line reader: one huge line arriving in small reads, and many short lines
// arriving in large reads. Both must stay linear in the bytes read.
#include <benchmark/benchmark.h>

#include <string>

#include "core/line_reader.h"

namespace {

void BM_OneHugeLineIn4KiBReads(benchmark::State& state) {
  const size_t lineSize = 64u << 20;
  std::string chunk(4096, 'x');
  for (auto _ : state) {
    wistrel::LineReader reader;
    size_t lines = 0;
    auto count = [&](std::string&& line) { lines += line.size() > 0; };
    for (size_t sent = 0; sent < lineSize; sent += chunk.size()) {
      wistrel::readInput(reader, chunk, count);
    }
    wistrel::readInput(reader, "\n", count);
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * lineSize));
}
BENCHMARK(BM_OneHugeLineIn4KiBReads)->Unit(benchmark::kMillisecond);

void BM_MillionShortLinesIn64KiBReads(benchmark::State& state) {
  const std::string line = R"({"id":"1","cmd":"check-permission"})"
                           "\n";
  std::string all;
  for (int i = 0; i < 1000000; ++i) all += line;
  for (auto _ : state) {
    wistrel::LineReader reader;
    size_t lines = 0;
    auto count = [&](std::string&&) { ++lines; };
    for (size_t at = 0; at < all.size(); at += 65536) {
      wistrel::readInput(reader, std::string_view(all).substr(at, 65536), count);
    }
    if (lines != 1000000) state.SkipWithError("lines lost");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_MillionShortLinesIn64KiBReads)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
