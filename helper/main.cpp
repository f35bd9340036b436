// The wistrel executable: the real loop reading standard input, over the desktop backend this
// build has (the Linux desktop where it is built, Wayland or X11 as the session is, else the
// simulated desktop, empty and untrusted, so every command is answered honestly). With no argument
// it serves the host on its standard streams; --version and --help answer on standard output and
// exit.
#include <malloc.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

#include "core/lifecycle.h"
#include "core/state.h"
#include "platform/backend.h"
#include "platform/posix/fd_streams.h"
#include "platform/posix/real_loop.h"

namespace {

// SIGTERM, SIGHUP and SIGINT end the helper as end of input does: they are blocked and read from
// a descriptor the loop waits on, so the ending runs as an ordinary loop task.
class EndSignals : public wistrel::platform::PollSource {
 public:
  // Blocks them in the calling thread and in every thread started after: call it first.
  static bool block() {
    sigset_t set = signals();
    return sigprocmask(SIG_BLOCK, &set, nullptr) == 0;
  }
  EndSignals(wistrel::platform::Loop& loop, wistrel::State& state) : loop_(loop), state_(state) {
    sigset_t set = signals();
    fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0) sigprocmask(SIG_UNBLOCK, &set, nullptr);  // they end the process at once then
  }
  ~EndSignals() override {
    if (fd_ >= 0) close(fd_);
  }
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

  int prepare(std::vector<pollfd>& fds) override {
    if (fd_ >= 0) fds.push_back(pollfd{fd_, POLLIN, 0});
    return -1;
  }
  void dispatch(std::span<const pollfd> fds) override {
    if (fds.empty() || !(fds[0].revents & POLLIN)) return;
    signalfd_siginfo info;
    bool received = false;
    while (read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) received = true;
    if (received) loop_.post([this] { wistrel::endHelper(state_); });
  }

 private:
  static sigset_t signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&set, signal);
    return set;
  }
  wistrel::platform::Loop& loop_;
  wistrel::State& state_;
  int fd_ = -1;
};

// The heap keeps the pages of a large request for its later steps and for the next large request
// (see main); once the input has been quiet for kHeapReturnIdleSeconds after at least
// kHeapReturnBytes of it, a loop task gives the free pages back to the system, so that an idle
// helper holds little after a large request. Any input before then puts the return off.
class HeapReturn {
 public:
  static constexpr size_t kHeapReturnBytes = 8 << 20;
  static constexpr double kHeapReturnIdleSeconds = 1.0;
  explicit HeapReturn(wistrel::platform::Loop& loop) : loop_(loop) {}
  void afterInput(const wistrel::LineReader& reader, size_t bytes) {
    if (pending_) pending_->cancel();
    pending_.reset();
    unreturned_ += bytes;
    if (unreturned_ < kHeapReturnBytes || !reader.inputBuffer.empty()) return;
    pending_ = loop_.postAfter(kHeapReturnIdleSeconds, [this] {
      pending_.reset();
      unreturned_ = 0;
      malloc_trim(0);
    });
  }

 private:
  wistrel::platform::Loop& loop_;
  size_t unreturned_ = 0;
  std::optional<wistrel::platform::WorkItem> pending_;
};

constexpr const char* kUsage =
    "Usage: wistrel [--version | --help]\n"
    "\n"
    "Without an argument, wistrel serves the host that started it as a child process: it\n"
    "writes its ready line to standard error, then reads one JSON request per line on\n"
    "standard input and writes answers and events, one JSON object per line, on standard\n"
    "output, until standard input ends or a SIGTERM, SIGHUP or SIGINT comes. The protocol is "
    "described in protocol.md (installed\n"
    "in /usr/share/doc/wistrel).\n"
    "\n"
    "  --version  print the version and exit\n"
    "  --help     print this help and exit\n";

// The answer to a command line with arguments, as an exit status; -1 when there are none and
// the helper serves its host.
int answerArguments(int argc, char** argv) {
  if (argc < 2) return -1;
  const bool version = std::strcmp(argv[1], "--version") == 0;
  const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
  if ((!version && !help) || argc > 2) {
    std::fprintf(stderr, "wistrel: unexpected argument: %s\nUsage: wistrel [--version | --help]\n",
                 argv[version || help ? 2 : 1]);
    return 2;
  }
  std::fputs(version ? "wistrel " WISTREL_VERSION "\n" : kUsage, stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = answerArguments(argc, argv); status >= 0) return status;
  std::signal(SIGPIPE, SIG_IGN);  // a host that closed our stdout must not kill us
  bool signalsBlocked = EndSignals::block();
  // Large requests (a document written into a field) allocate blocks of many MiB: the line, its
  // text, the answer. Served from mmap, each would be fresh memory, faulted in page by page on
  // every step of the request; kept in the heap, the pages of one step serve the next, and one
  // request's the next one's. Once the input is quiet, HeapReturn gives the free pages back.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  wistrel::platform::RealLoop loop;
  wistrel::platform::FdStreams streams(1, 2);
  wistrel::platform::DesktopBackend backend = wistrel::platform::makeDesktopBackend(loop, streams);
  wistrel::State state(backend.platform);
  EndSignals signals(loop, state);
  if (signalsBlocked) loop.addSource(signals);
  wistrel::LineReader reader;
  HeapReturn heap(loop);
  loop.watchInput(
      0,
      [&](std::string_view bytes) {
        wistrel::onInputBytes(state, reader, bytes);
        heap.afterInput(reader, bytes.size());
      },
      [&] { wistrel::onInputEnd(state); });
  wistrel::startHelper(state);
  int status = loop.run();
  wistrel::finishHelper(state);
  return status;
}
