#include "platform/posix/fd_streams.h"

#include <unistd.h>

#include <cerrno>

namespace wistrel::platform {

namespace {
void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}
}  // namespace

void FdStreams::writeStdout(std::string_view bytes) { writeAll(out_, bytes); }
void FdStreams::writeStderr(std::string_view bytes) { writeAll(err_, bytes); }

}  // namespace wistrel::platform
