// Parsing one large request line, next to a copy of the same bytes (the least any parser that
// keeps the text must do), measured in the same run.
#include <benchmark/benchmark.h>

#include <string>

#include "core/request.h"

namespace {

// A set-value line of about `size` bytes whose text is "é" repeated, plain or escaped.
std::string setValueLine(size_t size, bool escaped) {
  const std::string head = R"({"id":"big","cmd":"set-value","text":")";
  const std::string tail = R"("})";
  const std::string unit = escaped ? "\\u00e9" : "\xc3\xa9";
  std::string line = head;
  while (line.size() + unit.size() + tail.size() <= size) line += unit;
  return line + tail;
}

void BM_CopyOfTheLine(benchmark::State& state) {
  std::string line = setValueLine(1 << 20, state.range(0) != 0);
  for (auto _ : state) {
    std::string copy = line;
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_CopyOfTheLine)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ParseSetValue1MiB(benchmark::State& state) {
  std::string line = setValueLine(1 << 20, state.range(0) != 0);
  for (auto _ : state) {
    auto request = wistrel::parseRequest(line);
    if (!request || !request->contains("text")) state.SkipWithError("not parsed");
    benchmark::DoNotOptimize(request);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
// Arg: 0 plain UTF-8, 1 escaped as \u00e9.
BENCHMARK(BM_ParseSetValue1MiB)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
