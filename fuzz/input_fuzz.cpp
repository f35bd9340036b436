// Bytes from the host, as they arrive on standard input: line reader, request parsing and
// dispatch on a populated simulated desktop. The input is cut into reads at the 0xFE bytes it
// holds (so that lines can be split over reads); every delayed task runs on virtual time.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace wistrel;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  sim::Harness h;
  fuzz::buildDesktop(h);
  h.start();
  fuzz::Ledger ledger;
  size_t stdoutSeen = 0;
  size_t stderrSeen = 0;
  std::string all;  // what the helper reads: the input without the cuts
  for (char c : input) {
    if (c != '\xfe') all.push_back(c);
  }
  ledger.bytes(all);
  size_t start = 0;
  for (;;) {
    size_t cut = input.find('\xfe', start);
    std::string_view read = input.substr(start, cut == std::string_view::npos ? cut : cut - start);
    h.write(read);
    h.advance(7);
    fuzz::checkOutput(h, ledger, stdoutSeen, stderrSeen);
    if (cut == std::string_view::npos) break;
    start = cut + 1;
  }
  h.advance(3000);  // every delayed answer is due by now
  fuzz::checkOutput(h, ledger, stdoutSeen, stderrSeen);
  fuzz::checkAllAnswered(ledger, stderrSeen);
  return 0;
}
