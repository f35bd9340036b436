// Differential target: parseRequest reads every line exactly as the JSON library's strict parser
// (through the same key filter) does: the same lines rejected, the same values kept, of the
// same number kinds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>

#include "core/line_reader.h"
#include "core/request.h"
#include "reference_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  auto parsed = wistrel::parseRequest(line);
  // Lines reach the parser only when they are well-formed UTF-8; other bytes must not crash it.
  if (!wistrel::isWellFormedUtf8(line)) return 0;
  auto expected = wistrel::fuzz::referenceRequest(line);
  bool same = parsed.has_value() == expected.has_value();
  if (same && parsed) {
    same = parsed->dump() == expected->dump();
    for (auto it = expected->begin(); same && it != expected->end(); ++it) {
      same = parsed->at(it.key()).type() == it->type();
    }
  }
  if (!same) {
    std::cerr << "parseRequest and the reference disagree on: " << line
              << "\n  parsed:   " << (parsed ? parsed->dump() : "invalid")
              << "\n  expected: " << (expected ? expected->dump() : "invalid") << "\n";
    std::abort();
  }
  return 0;
}
