// The wistrel executable: the real loop reading standard input, over the desktop backend this
// build has (the Linux desktop where it is built, else the simulated desktop, empty and
// untrusted, so every command is answered honestly).
#include <csignal>

#include "core/lifecycle.h"
#include "core/state.h"
#include "platform/backend.h"
#include "platform/posix/fd_streams.h"
#include "platform/posix/real_loop.h"

int main() {
  std::signal(SIGPIPE, SIG_IGN);  // a host that closed our stdout must not kill us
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
