#include "core/line_reader.h"

#include <cstring>

namespace wistrel {

bool isWellFormedUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    // Skip ASCII eight bytes at a time.
    while (end - p >= 8) {
      uint64_t chunk;
      std::memcpy(&chunk, p, 8);
      if (chunk & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p >= end) break;
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;  // no overlong forms
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
    } else {
      return false;
    }
    if (static_cast<size_t>(end - p) <= need) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (size_t i = 2; i <= need; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
    }
    p += need + 1;
  }
  return true;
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
