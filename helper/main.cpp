// The wistrel executable: the real loop reading standard input, over the desktop backend this
// build has (the Linux desktop where it is built, else the simulated desktop, empty and
// untrusted, so every command is answered honestly).
#include <malloc.h>

#include <csignal>

#include "core/lifecycle.h"
#include "core/state.h"
#include "platform/backend.h"
#include "platform/posix/fd_streams.h"
#include "platform/posix/real_loop.h"

int main() {
  std::signal(SIGPIPE, SIG_IGN);  // a host that closed our stdout must not kill us
  // Large requests (a document written into a field) allocate blocks of many MiB: the line, its
  // text, the answer. Served from mmap, each would be fresh memory, faulted in page by page on
  // every request; kept in the heap, the pages of one request serve the next. The price: after a
  // large request the heap keeps up to this much memory free for the next one.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  wistrel::platform::RealLoop loop;
  wistrel::platform::FdStreams streams(1, 2);
  wistrel::platform::DesktopBackend backend = wistrel::platform::makeDesktopBackend(loop, streams);
  wistrel::State state(backend.platform);
  wistrel::LineReader reader;
  loop.watchInput(
      0, [&](std::string_view bytes) { wistrel::onInputBytes(state, reader, bytes); },
      [&] { wistrel::onInputEnd(state); });
  wistrel::startHelper(state);
  return loop.run();
}
