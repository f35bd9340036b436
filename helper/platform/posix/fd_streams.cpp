#include "platform/posix/fd_streams.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace wistrel::platform {

void FdStreams::writeAll(Stream& stream, std::string_view bytes) {
  while (!stream.gone && !bytes.empty()) {
    ssize_t n = write(stream.fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd writable{stream.fd, POLLOUT, 0};
      if (poll(&writable, 1, -1) < 0 && errno != EINTR) stream.gone = true;
      continue;
    }
    stream.gone = true;  // EPIPE, a closed descriptor, or a write that cannot make progress
  }
}

void FdStreams::writeStdout(std::string_view bytes) { writeAll(out_, bytes); }
void FdStreams::writeStderr(std::string_view bytes) { writeAll(err_, bytes); }

}  // namespace wistrel::platform
