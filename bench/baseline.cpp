// The baseline the helper's whole-process figures are measured against: reads lines from
// standard input and writes one fixed line per non-empty input line, one write per line.
#include <unistd.h>

#include <cstring>
#include <string>

int main() {
  static const char kAnswer[] = "{\"id\":\"1\",\"ok\":true,\"data\":{\"trusted\":false}}\n";
  std::string pending;
  char buffer[256 * 1024];
  for (;;) {
    ssize_t n = read(0, buffer, sizeof buffer);
    if (n <= 0) return 0;
    size_t scanned = pending.size();  // bytes already known to hold no newline
    pending.append(buffer, static_cast<size_t>(n));
    size_t start = 0;
    for (;;) {
      size_t from = start > scanned ? start : scanned;
      const void* hit = std::memchr(pending.data() + from, '\n', pending.size() - from);
      if (hit == nullptr) break;
      size_t newline = static_cast<size_t>(static_cast<const char*>(hit) - pending.data());
      if (newline > start) {
        if (write(1, kAnswer, sizeof kAnswer - 1) < 0) return 0;
      }
      start = newline + 1;
    }
    pending.erase(0, start);
  }
}
