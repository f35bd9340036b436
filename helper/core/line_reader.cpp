#include "core/line_reader.h"

#include <simdjson.h>

#include <cstring>

namespace wistrel {

bool isWellFormedUtf8(std::string_view bytes) {
  return simdjson::validate_utf8(bytes.data(), bytes.size());
}

namespace {
// Lines at least this long are moved out of the buffer rather than copied.
constexpr size_t kMoveThreshold = 64 * 1024;

void deliver(std::string&& line, const std::function<void(std::string&&)>& onLine) {
  if (line.empty() || !isWellFormedUtf8(line)) return;
  onLine(std::move(line));
}
}  // namespace

void readInput(LineReader& reader, std::string_view bytes,
               const std::function<void(std::string&&)>& onLine) {
  std::string& buffer = reader.inputBuffer;
  buffer.append(bytes);
  size_t start = 0;
  size_t from = reader.scanned;
  for (;;) {
    const void* hit = std::memchr(buffer.data() + from, '\n', buffer.size() - from);
    if (hit == nullptr) break;
    size_t newline = static_cast<size_t>(static_cast<const char*>(hit) - buffer.data());
    size_t length = newline - start;
    if (start == 0 && length >= kMoveThreshold) {
      // The rest after the newline came with the last read, so copying it stays linear.
      std::string rest = buffer.substr(newline + 1);
      std::string line = std::move(buffer);
      line.resize(length);
      buffer = std::move(rest);
      deliver(std::move(line), onLine);
      start = 0;
      from = 0;
      continue;
    }
    deliver(std::string(buffer.data() + start, length), onLine);
    start = newline + 1;
    from = start;
  }
  if (start > 0) buffer.erase(0, start);
  reader.scanned = buffer.size();
}

}  // namespace wistrel
